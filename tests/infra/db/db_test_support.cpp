/*
 * Builds SQLite files from legacy SQL scripts, reads databases back as text or values for
 * comparison, captures database log messages and holds a write transaction open on another thread.
 * The file helpers open their own connection through open_plain, while the query helpers borrow
 * one from the caller. Errors there become std::runtime_error, so a broken setup ends the test
 * instead of passing as empty data. The two classes work by lifetime: the constructor starts the
 * capture or the transaction and the destructor ends it.
 */
#include "infra/db/db_test_support.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "support/temp_dir.h"

namespace velmora::testing::db {

using infra::db::Connection;
using infra::db::Row;

std::filesystem::path legacy_fixture_path(std::string_view name)
{
    return std::filesystem::path(VELMORA_TEST_FIXTURES) / "legacy" / fmt::format("{}.sql", name);
}

Connection open_plain(std::filesystem::path const& database_path)
{
    // The create flag turns a missing file into a new empty database, so dumping a wrong path
    // gives empty text, not an error.
    auto connection = Connection::open(database_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection.has_value())
        throw std::runtime_error("cannot open " + database_path.string() + ": " + connection.error().message);
    return std::move(connection).value();
}

void build_legacy_database(std::filesystem::path const& database_path, std::string_view fixture_name)
{
    std::filesystem::create_directories(database_path.parent_path());
    auto connection = open_plain(database_path);
    auto script = read_file(legacy_fixture_path(fixture_name));
    auto result = connection.exec(script);
    if (!result.has_value())
        throw std::runtime_error(fmt::format("fixture {} failed: {}", fixture_name, result.error().message));
}

namespace {

// The prefix keeps storage classes apart in a comparison: the integer 1 gives "i:1", the text 1
// gives "t:'1'".
std::string render_value(Row const& row, int index)
{
    switch (row.column_type(index)) {
    case infra::db::ColumnType::Null: return "NULL";
    case infra::db::ColumnType::Integer: return fmt::format("i:{}", row.int64(index).value());
    case infra::db::ColumnType::Real: return fmt::format("r:{}", row.real(index).value());
    case infra::db::ColumnType::Text: return fmt::format("t:'{}'", row.text(index).value());
    case infra::db::ColumnType::Blob: return "blob";
    }
    return "?";
}

template <class T>
T expect_value(infra::db::AppResult<T> result, std::string_view what)
{
    if (!result.has_value())
        throw std::runtime_error(fmt::format("{}: {}", what, result.error().message));
    return std::move(result).value();
}

} // namespace

std::string dump_database(std::filesystem::path const& database_path)
{
    auto connection = open_plain(database_path);
    std::string dump;
    // Names are gathered during the schema query and read after it has ended, so the rows follow
    // in the order of the schema lines.
    std::vector<std::string> tables;
    expect_value(connection.for_each_row("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", {},
                     [&](Row const& row) {
                         dump += fmt::format(
                             "{} | {} | {} | {}\n", render_value(row, 0), render_value(row, 1), render_value(row, 2), render_value(row, 3));
                         if (row.text(0).value() == "table")
                             tables.push_back(row.text(1).value());
                     }),
        "dump schema");
    for (auto const& table : tables) {
        dump += fmt::format("== {}\n", table);
        // An identifier cannot be bound as a parameter, hence the quoted name in the text.
        // Ordering by rowid keeps the dump stable but needs tables that have one.
        expect_value(connection.for_each_row(fmt::format("SELECT * FROM \"{}\" ORDER BY rowid", table), {},
                         [&](Row const& row) {
                             for (int index = 0; index < row.column_count(); ++index)
                                 dump += render_value(row, index) + " ";
                             dump += "\n";
                         }),
            "dump rows");
    }
    return dump;
}

std::vector<std::string> column_definitions(Connection& connection, std::string_view table)
{
    auto const sql = expect_value(connection.query_row("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", {table},
                                      [](Row const& row) { return row.text(0); }),
        "table sql");
    // The first '(' and the last ')' enclose the column list; table options after it are left out.
    auto const open = sql.find('(');
    auto const close = sql.rfind(')');
    std::vector<std::string> definitions;
    std::string current;
    int depth = 0;
    bool quoted = false;
    auto flush = [&] {
        auto const first = current.find_first_not_of(" \t\r\n");
        auto const last = current.find_last_not_of(" \t\r\n");
        definitions.push_back(first == std::string::npos ? std::string() : current.substr(first, last - first + 1));
        current.clear();
    };
    // Splits at commas outside parentheses and quotes. "a TEXT DEFAULT ',', CHECK (b IN (0, 1))"
    // gives "a TEXT DEFAULT ','" and "CHECK (b IN (0, 1))": the first comma is quoted and the last
    // sits at depth 2. A doubled quote inside a literal flips the flag twice and so leaves it
    // unchanged.
    for (auto position = open + 1; position < close; ++position) {
        char const c = sql[position];
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && c == '(')
            ++depth;
        if (!quoted && c == ')')
            --depth;
        if (!quoted && depth == 0 && c == ',') {
            flush();
            continue;
        }
        current += c;
    }
    flush();
    return definitions;
}

std::vector<std::string> column_names(Connection& connection, std::string_view table)
{
    return expect_value(
        connection.query_rows(fmt::format("PRAGMA table_info({})", table), {}, [](Row const& row) { return row.text(1); }), "table_info");
}

std::vector<std::string> object_names(Connection& connection, std::string_view type)
{
    return expect_value(connection.query_rows("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
                                              "'sqlite_autoindex_%' ORDER BY rowid",
                            {type}, [](Row const& row) { return row.text(0); }),
        "object names");
}

std::string query_text(Connection& connection, std::string_view sql)
{
    return expect_value(connection.query_row(sql, {}, [](Row const& row) { return row.text(0); }), sql);
}

std::int64_t query_int(Connection& connection, std::string_view sql)
{
    return expect_value(connection.query_row(sql, {}, [](Row const& row) { return row.int64(0); }), sql);
}

DbLogCapture::DbLogCapture()
    : m_state(std::make_shared<State>())
{
    // The sink owns a share of the state, so a message still being written on another thread while
    // this object is destroyed finds a live mutex and list.
    infra::app_log::set_web_view_sink([state = m_state](infra::app_log::Level, std::string_view target, std::string_view message) {
        if (target != infra::app_log::kTargetDb)
            return;
        std::lock_guard guard(state->mutex);
        state->messages.emplace_back(message);
    });
    infra::app_log::go_live();
}

// Leaves no sink behind and restores no earlier one, so captures must not overlap.
DbLogCapture::~DbLogCapture() { infra::app_log::set_web_view_sink(nullptr); }

std::vector<std::string> DbLogCapture::messages() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->messages;
}

HeldWriteTransaction::HeldWriteTransaction(infra::db::Database const& database, std::string sql, infra::db::SqlParams params)
{
    // The parameters only borrow their texts: bind them before this returns.
    std::promise<void> written;
    auto done = written.get_future();
    // The thread copies the database object and owns the SQL text, but refers to `written` and
    // `params` in this frame; the wait below holds the frame until the statement has run.
    m_thread = std::thread([&, database, sql = std::move(sql), released = m_release.get_future()]() mutable {
        auto committed = database.with_connection([&](Connection& connection) {
            return connection.transaction([&](Connection& inside) -> infra::db::AppResult<void> {
                auto changed = inside.execute(sql, params);
                // Set even when the statement failed, or the constructor would wait forever. The
                // error is returned only after the release.
                written.set_value();
                released.wait();
                return changed.has_value() ? infra::db::AppResult<void>() : std::unexpected(changed.error());
            });
        });
        EXPECT_TRUE(committed.has_value()) << committed.error().message;
    });
    done.wait();
}

HeldWriteTransaction::~HeldWriteTransaction() { commit(); }

void HeldWriteTransaction::commit()
{
    // After an explicit commit the thread is no longer joinable, so the destructor's call ends
    // here; setting the promise a second time would throw.
    if (!m_thread.joinable())
        return;
    m_release.set_value();
    m_thread.join();
}

} // namespace velmora::testing::db
