/*
 * Runs SQL through the SQLite C API and hands back results or errors as values. A connection takes
 * a statement from its cache or prepares a new one, binds the parameters and steps it; a row then
 * reads typed columns from the statement it stands on. When the statement object dies, it goes
 * back to the cache or is finalized. The cache is shared between the connection and its lent
 * statements, so either may go first. Error texts live in the connection and are copied out before
 * another call can replace them.
 */
#include "infra/db/sqlite.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include <sqlite3.h>

#include "core/base/error_format.h"

namespace velmora::infra::db {

namespace {

// SQLite's memory statistics take one process-wide lock around every
// allocation, which makes connections on different threads wait for each
// other; nothing here reads them. The setting only holds when made before the
// library initialises, which the first open does.
void configure_library_once()
{
    static std::once_flag configured;
    // The flag makes concurrent first opens wait until the setting is made. The result code is
    // dropped: a library that is already initialised refuses the change, and opening goes on with
    // the statistics as they were.
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

AppError connection_error(sqlite3* connection)
{
    // SQLite leaves a null handle when it has no memory for one, hence the out-of-memory text.
    if (connection == nullptr)
        return AppError::make(sqlite3_errstr(SQLITE_NOMEM));
    return AppError::make(sqlite3_errmsg(connection));
}

} // namespace

namespace detail {

// The prepared statements of one connection with the texts they were made
// from, each either free or lent out to one caller. Used by one thread at a
// time, as its connection is; outlives the connection while a statement is
// lent out.
class StatementCache {
public:
    // Past this many, the statement unused the longest makes room.
    static constexpr std::size_t kCapacity = 64;

    // A free statement of this text, now lent out; null when there is none.
    sqlite3_stmt* lend(std::string_view sql)
    {
        for (auto& entry : m_entries) {
            // Texts must match to the character, so a different space or letter case makes a
            // separate entry. A lent entry is passed over, because two users of one statement
            // would move each other's row and bindings.
            if (!entry.lent && entry.sql == sql) {
                entry.lent = true;
                // The clock counts lendings, not time; it only has to order the entries for
                // eviction.
                entry.last_use = ++m_clock;
                return entry.statement;
            }
        }
        return nullptr;
    }

    // Keeps a newly prepared statement, lent out; false (and not kept) when
    // its text is already kept or every kept statement is lent out.
    bool keep_lent(std::string_view sql, sqlite3_stmt* statement)
    {
        // `lend` also fails when the text is kept but lent out, as when a row loop runs its own
        // query again inside. The second statement is refused here, which keeps each text in the
        // list once.
        if (m_closed || std::ranges::any_of(m_entries, [&](Entry const& entry) { return entry.sql == sql; }))
            return false;
        if (m_entries.size() >= kCapacity) {
            auto oldest = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                // Picks the smallest `last_use` among the free entries. With a lent entry at 3 and
                // free ones at 5 and 9, the one at 5 goes; the lent one is still in use and must
                // not be finalized.
                if (!it->lent && (oldest == m_entries.end() || it->last_use < oldest->last_use))
                    oldest = it;
            }
            if (oldest == m_entries.end())
                return false;
            // Entries hold raw pointers, so erasing one without finalizing it would leak the
            // statement.
            sqlite3_finalize(oldest->statement);
            m_entries.erase(oldest);
        }
        m_entries.push_back({std::string(sql), statement, true, ++m_clock});
        return true;
    }

    // A lent statement comes back, reset and with its bindings cleared; after
    // `close` it is finalized instead.
    void give_back(sqlite3_stmt* statement)
    {
        auto it = std::ranges::find(m_entries, statement, &Entry::statement);
        // Once the cache is closed nobody can borrow again, so a returning statement is finalized
        // and its entry dropped.
        if (m_closed || it == m_entries.end()) {
            sqlite3_finalize(statement);
            if (it != m_entries.end())
                m_entries.erase(it);
            return;
        }
        // Reset ends the run, and with it the read lock or snapshot an unfinished SELECT would
        // keep. Its return code only repeats the error of the last step, so it is ignored.
        sqlite3_reset(statement);
        // Reset keeps bindings; clearing them frees the copied texts and keeps one caller's values
        // from reaching the next.
        sqlite3_clear_bindings(statement);
        it->lent = false;
    }

    // Finalizes every free statement; lent ones are finalized when they come back.
    void close()
    {
        // From here on `keep_lent` refuses new statements and `give_back` finalizes. Lent entries
        // stay listed because statement objects still use their pointers.
        m_closed = true;
        std::erase_if(m_entries, [](Entry const& entry) {
            if (entry.lent)
                return false;
            sqlite3_finalize(entry.statement);
            return true;
        });
    }

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string sql;
        sqlite3_stmt* statement;
        bool lent;
        std::uint64_t last_use;
    };

    std::vector<Entry> m_entries;
    std::uint64_t m_clock = 0;
    bool m_closed = false;
};

} // namespace detail

std::string_view column_type_name(ColumnType type)
{
    switch (type) {
    case ColumnType::Null: return "Null";
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    }
    return "Null";
}

// --- Row ---------------------------------------------------------------

int Row::column_count() const { return sqlite3_column_count(m_statement); }

std::string_view Row::column_name(int index) const
{
    char const* name = sqlite3_column_name(m_statement, index);
    // A string_view cannot be built from a null pointer, so a missing name becomes an empty one.
    // The view points into SQLite's memory and must not outlive the statement.
    return name == nullptr ? std::string_view() : std::string_view(name);
}

ColumnType Row::column_type(int index) const
{
    // Ask for the type before reading the value: a read that converts the value leaves the
    // reported type undefined.
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
    }
}

bool Row::is_null(int index) const { return column_type(index) == ColumnType::Null; }

AppResult<ColumnType> Row::checked_type(int index) const
{
    // SQLite leaves the result for an out-of-range column undefined, so the index is checked
    // first. With two columns, 0 and 1 pass while -1 and 2 are errors.
    if (index < 0 || index >= column_count())
        return core::format_error("Invalid column index: {}", index);
    return column_type(index);
}

std::unexpected<AppError> Row::invalid_type(int index, ColumnType found) const
{
    return core::format_error("Invalid column type {} at index: {}, name: {}", column_type_name(found), index, column_name(index));
}

AppResult<std::string> Row::text(int index) const
{
    auto type = TRY(checked_type(index));
    if (type != ColumnType::Text)
        return invalid_type(index, type);
    // The text is fetched before its length because fetching may convert it to UTF-8, and the byte
    // count must be that of the converted form.
    auto const* characters = reinterpret_cast<char const*>(sqlite3_column_text(m_statement, index));
    int const length = sqlite3_column_bytes(m_statement, index);
    // Copied, since the pointer dies with the next step or reset. The explicit length keeps zero
    // bytes inside the text.
    return characters == nullptr ? std::string() : std::string(characters, static_cast<std::size_t>(length));
}

AppResult<std::optional<std::string>> Row::optional_text(int index) const
{
    // Only NULL becomes nullopt; `text` checks the type again, so an INTEGER here is still an
    // error.
    if (TRY(checked_type(index)) == ColumnType::Null)
        return std::optional<std::string>();
    return std::optional(TRY(text(index)));
}

AppResult<std::int64_t> Row::int64(int index) const
{
    auto type = TRY(checked_type(index));
    if (type != ColumnType::Integer)
        return invalid_type(index, type);
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, index));
}

AppResult<std::optional<std::int64_t>> Row::optional_int64(int index) const
{
    if (TRY(checked_type(index)) == ColumnType::Null)
        return std::optional<std::int64_t>();
    return std::optional(TRY(int64(index)));
}

AppResult<double> Row::real(int index) const
{
    auto type = TRY(checked_type(index));
    // An INTEGER is converted, so 3 reads as 3.0; beyond 2^53 a double can no longer hold each
    // integer exactly.
    if (type != ColumnType::Real && type != ColumnType::Integer)
        return invalid_type(index, type);
    return sqlite3_column_double(m_statement, index);
}

AppResult<std::optional<double>> Row::optional_real(int index) const
{
    if (TRY(checked_type(index)) == ColumnType::Null)
        return std::optional<double>();
    return std::optional(TRY(real(index)));
}

AppResult<bool> Row::boolean(int index) const { return TRY(int64(index)) != 0; }

// --- Statement ---------------------------------------------------------

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement, std::shared_ptr<detail::StatementCache> cache)
    : m_connection(connection)
    , m_statement(statement)
    , m_cache(std::move(cache))
{
}

// The source is left with null pointers and no cache, so its destructor finalizes null, which
// SQLite ignores.
Statement::Statement(Statement&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_cache(std::move(other.m_cache))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far must go back before its pointer is overwritten. The self-check
        // above keeps a self-assignment from releasing the statement it is meant to keep.
        release();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release()
{
    if (m_cache && m_statement)
        m_cache->give_back(m_statement);
    else
        sqlite3_finalize(m_statement);
    // Cleared so that a second `release` does nothing. Dropping the cache share may destroy the
    // cache if the connection has already gone.
    m_statement = nullptr;
    m_cache.reset();
}

AppError Statement::last_error() const { return connection_error(m_connection); }

AppResult<void> Statement::bind(int index, SqlParam const& param)
{
    // The variant's type chooses the bind call; an empty parameter or nullopt arrives as monostate
    // and binds NULL.
    int const code = std::visit(
        [&](auto const& value) -> int {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::monostate>) {
                return sqlite3_bind_null(m_statement, index);
            } else if constexpr (std::is_same_v<Value, std::int64_t>) {
                return sqlite3_bind_int64(m_statement, index, value);
            } else if constexpr (std::is_same_v<Value, std::uint64_t>) {
                // SQLite integers are signed 64-bit. 9223372036854775807 still binds; one more
                // would turn negative in the cast, so SQLITE_TOOBIG is returned without calling
                // SQLite.
                if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return SQLITE_TOOBIG;
                return sqlite3_bind_int64(m_statement, index, static_cast<sqlite3_int64>(value));
            } else if constexpr (std::is_same_v<Value, double>) {
                return sqlite3_bind_double(m_statement, index, value);
            } else {
                // A null data pointer would bind NULL; an empty text must stay a text.
                char const* characters = value.data() == nullptr ? "" : value.data();
                // SQLITE_TRANSIENT makes SQLite copy the characters, so the caller's text may go
                // away before the statement is stepped.
                return sqlite3_bind_text64(m_statement, index, characters, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        },
        param.value());
    if (code == SQLITE_OK)
        return {};
    // SQLite also gives SQLITE_TOOBIG for overlong texts. Checking for an unsigned value singles
    // out the code set above, for which the connection has no error text of its own.
    if (code == SQLITE_TOOBIG && std::holds_alternative<std::uint64_t>(param.value()))
        return core::app_error(std::string(kIntegerOutOfRange));
    return std::unexpected(last_error());
}

AppResult<void> Statement::bind_all(SqlParams params)
{
    // SQLite reports the highest parameter number, not the number of places: a text using ?1 twice
    // needs one value. Without this check, parameters left unbound would silently be NULL.
    int const needed = parameter_count();
    if (std::cmp_not_equal(params.size(), needed))
        return core::format_error("Wrong number of parameters passed to query. Got {}, needed {}", params.size(), needed);
    int index = 1;
    for (auto const& param : params)
        TRY_VOID(bind(index++, param));
    return {};
}

void Statement::clear_bindings() { sqlite3_clear_bindings(m_statement); }

AppResult<bool> Statement::step()
{
    // A text of only white space or comments prepares to no statement.
    if (m_statement == nullptr)
        return false;
    int const code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // The error text must be read before reset, which would keep it anyway
    // but might replace it on a later failure.
    auto error = last_error();
    // Reset ends the failed run, so the statement can be bound and stepped again.
    sqlite3_reset(m_statement);
    return std::unexpected(std::move(error));
}

void Statement::reset() { sqlite3_reset(m_statement); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(m_statement); }

int Statement::column_count() const { return sqlite3_column_count(m_statement); }

std::string_view Statement::sql() const
{
    char const* text = sqlite3_sql(m_statement);
    return text == nullptr ? std::string_view() : std::string_view(text);
}

// --- Connection --------------------------------------------------------

AppResult<Connection> Connection::open(std::filesystem::path const& path, int flags)
{
    // Must come before the open below, which initialises the library and fixes its settings.
    configure_library_once();
    sqlite3* handle = nullptr;
    int const code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the detailed message. The
        // message is copied before the close frees the handle; closing a null handle does nothing.
        auto error = handle == nullptr ? AppError::make(sqlite3_errstr(code)) : connection_error(handle);
        sqlite3_close_v2(handle);
        return std::unexpected(std::move(error));
    }
    return Connection(handle);
}

// Each call makes a private, empty database that vanishes with its connection.
AppResult<Connection> Connection::open_in_memory() { return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

Connection::Connection(sqlite3* connection)
    : m_connection(connection)
    , m_cache(std::make_shared<detail::StatementCache>())
{
}

// The moved-from connection keeps neither handle nor cache, so its `close` has nothing to do and
// `cached_statement_count` has to test for a null cache.
Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_cache(std::move(other.m_cache))
    , m_remembered(std::move(other.m_remembered))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_cache = std::move(other.m_cache);
        m_remembered = std::move(other.m_remembered);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close()
{
    // A statement still lent out keeps the handle open until it is finalized.
    if (m_cache)
        m_cache->close();
    // Drops only this connection's share; statements still lent out hold their own and return to
    // the closed cache.
    m_cache.reset();
    m_remembered.clear();
    sqlite3_close_v2(std::exchange(m_connection, nullptr));
}

AppError Connection::last_error() const { return connection_error(m_connection); }

void Connection::set_extended_result_codes(bool enabled) { sqlite3_extended_result_codes(m_connection, enabled ? 1 : 0); }

AppResult<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout)
{
    // The timeout is how long SQLite retries on a locked database before it reports busy; zero or
    // less turns the waiting off.
    if (sqlite3_busy_timeout(m_connection, static_cast<int>(timeout.count())) != SQLITE_OK)
        return std::unexpected(last_error());
    return {};
}

AppResult<void> Connection::exec(std::string_view script)
{
    // sqlite3_exec needs a terminated text.
    std::string const terminated(script);
    char* message = nullptr;
    // Stops at the first failing statement. Those before it stay in effect unless the script
    // opened a transaction itself.
    int const code = sqlite3_exec(m_connection, terminated.c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return {};
    auto error = message != nullptr ? AppError::make(message) : last_error();
    // SQLite allocated the message, so it must be released with sqlite3_free, after its text has
    // been copied into the error. Null is allowed.
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

AppResult<Statement> Connection::prepare(std::string_view sql)
{
    if (auto* kept = m_cache->lend(sql))
        return Statement(m_connection, kept, m_cache);
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so the text needs no terminator and may be a slice of a longer one.
    // The null tail argument means that whatever follows the first statement is ignored.
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept for long.
    int const code = sqlite3_prepare_v3(m_connection, sql.data() == nullptr ? "" : sql.data(), static_cast<int>(sql.size()),
        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(last_error());
    }
    // A text of only white space or comments prepares to no statement.
    if (statement != nullptr && m_cache->keep_lent(sql, statement))
        return Statement(m_connection, statement, m_cache);
    // Made without a cache, so the destructor finalizes it. This covers duplicates of a lent text,
    // a full cache with every entry lent out, and the null statement, which `step` treats as done.
    return Statement(m_connection, statement);
}

std::size_t Connection::cached_statement_count() const { return m_cache ? m_cache->size() : 0; }

AppResult<Statement> Connection::prepare_bound(std::string_view sql, SqlParams params)
{
    auto statement = TRY(prepare(sql));
    // If a bind fails, the statement's destructor runs on the way out, so a cached one goes back
    // with the values bound so far cleared.
    TRY_VOID(statement.bind_all(params));
    return statement;
}

AppResult<std::size_t> Connection::execute(std::string_view sql, SqlParams params)
{
    auto statement = TRY(prepare_bound(sql, params));
    // A first row is an error even if the statement has already changed data, as an INSERT with
    // RETURNING has by then.
    if (TRY(statement.step()))
        return core::app_error(std::string(kExecuteReturnedResults));
    // Only INSERT, UPDATE and DELETE set this count; after BEGIN or COMMIT it is still that of an
    // earlier write.
    return changes();
}

AppResult<Connection::DataVersion> Connection::data_version()
{
    auto const version = TRY(query_row("PRAGMA data_version", {}, [](Row const& row) { return row.int64(0); }));
    return DataVersion {version, sqlite3_total_changes64(m_connection)};
}

std::size_t Connection::changes() const { return static_cast<std::size_t>(sqlite3_changes64(m_connection)); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_connection); }

bool Connection::is_autocommit() const { return sqlite3_get_autocommit(m_connection) != 0; }

void const volatile* Connection::wal_index() const
{
    // SQLite maps the index in regions of 32 KiB; asking for the first one
    // without growing the file only hands back what is already mapped.
    constexpr int kWalIndexRegionBytes = 32 * 1024;
    sqlite3_file* file = nullptr;
    // The order of the tests matters: `xShmMap` exists only from version 2 of the method table, so
    // `iVersion` is checked before that field is read.
    if (sqlite3_file_control(m_connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr
        || file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
        return nullptr;
    void volatile* region = nullptr;
    // The fourth argument, 0, forbids extending the file. The call can then succeed and leave
    // `region` null, so callers must expect null here too.
    if (file->pMethods->xShmMap(file, 0, kWalIndexRegionBytes, 0, &region) != SQLITE_OK)
        return nullptr;
    return region;
}

// The result of ROLLBACK is dropped because `transaction` already holds the error it will return,
// and a second one must not replace it.
void Connection::rollback_quietly()
{
    // The body may have failed in a way that already ended the transaction.
    if (!is_autocommit())
        (void)execute("ROLLBACK");
}

} // namespace velmora::infra::db
