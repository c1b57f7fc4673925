#pragma once

// A thin RAII layer over the SQLite3 C API. Every failure is an AppError whose
// message is SQLite's own text (sqlite3_errmsg) or, for the few failures this
// layer detects itself, the fixed texts below.

#include <any>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::infra::db {

using core::AppError;
using core::AppResult;

inline constexpr std::string_view kQueryReturnedNoRows = "Query returned no rows";
inline constexpr std::string_view kExecuteReturnedResults = "Execute returned results - did you mean to call query?";
inline constexpr std::string_view kIntegerOutOfRange = "out of range integral type conversion attempted";

enum class ColumnType { Null, Integer, Real, Text, Blob };
std::string_view column_type_name(ColumnType type);

// One value bound to a statement parameter. Built implicitly from texts,
// integers, reals, null and optionals of those, so that parameter lists read
// like `{id, status, now_ms}`. A text parameter only borrows its characters:
// it must outlive the call it is passed to (temporaries of the call do).
class SqlParam {
public:
    SqlParam(std::nullptr_t) { }
    SqlParam(std::nullopt_t) { }
    SqlParam(std::string_view text)
        : m_value(text)
    {
    }
    SqlParam(std::string const& text)
        : m_value(std::string_view(text))
    {
    }
    SqlParam(char const* text)
        : m_value(std::string_view(text))
    {
    }
    SqlParam(double real)
        : m_value(real)
    {
    }
    template <std::integral T>
    SqlParam(T integer)
    {
        if constexpr (std::is_signed_v<T>)
            m_value = static_cast<std::int64_t>(integer);
        else
            m_value = static_cast<std::uint64_t>(integer);
    }
    template <class T>
    SqlParam(std::optional<T> const& value)
    {
        if (value.has_value())
            *this = SqlParam(*value);
    }

    using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string_view>;
    Value const& value() const { return m_value; }

private:
    Value m_value;
};

using SqlParams = std::initializer_list<SqlParam>;

// The current row of a statement that has just stepped onto a row. Readers
// are strict about storage classes: a text reader accepts
// only TEXT, an integer reader only INTEGER, a real reader REAL or INTEGER;
// the `optional_` readers also accept NULL. A mismatch is an error
// "Invalid column type <Type> at index: <i>, name: <column>".
class Row {
public:
    explicit Row(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }

    int column_count() const;
    std::string_view column_name(int index) const;
    ColumnType column_type(int index) const;
    bool is_null(int index) const;

    [[nodiscard]] AppResult<std::string> text(int index) const;
    [[nodiscard]] AppResult<std::optional<std::string>> optional_text(int index) const;
    [[nodiscard]] AppResult<std::int64_t> int64(int index) const;
    [[nodiscard]] AppResult<std::optional<std::int64_t>> optional_int64(int index) const;
    [[nodiscard]] AppResult<double> real(int index) const;
    [[nodiscard]] AppResult<std::optional<double>> optional_real(int index) const;
    // INTEGER only; any value other than 0 is true.
    [[nodiscard]] AppResult<bool> boolean(int index) const;

private:
    AppResult<ColumnType> checked_type(int index) const;
    std::unexpected<AppError> invalid_type(int index, ColumnType found) const;

    sqlite3_stmt* m_statement;
};

namespace detail {
class StatementCache;
}

// A prepared statement. Move-only. One that came from its connection's cache
// goes back there on destruction, reset and with its bindings cleared; any
// other is finalized.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    // Parameters are 1-based, as in SQLite.
    [[nodiscard]] AppResult<void> bind(int index, SqlParam const& param);
    [[nodiscard]] AppResult<void> bind_null(int index) { return bind(index, nullptr); }
    // Binds `params` to 1..n; their number must equal the statement's.
    [[nodiscard]] AppResult<void> bind_all(SqlParams params);
    void clear_bindings();

    // True when the statement stands on a row, false when it is done.
    [[nodiscard]] AppResult<bool> step();
    // Valid only after `step` returned true.
    Row row() const { return Row(m_statement); }
    // Rewinds for another run; bindings are kept.
    void reset();

    int parameter_count() const;
    int column_count() const;
    std::string_view sql() const;
    sqlite3_stmt* handle() const { return m_statement; }

private:
    friend class Connection;
    Statement(sqlite3* connection, sqlite3_stmt* statement, std::shared_ptr<detail::StatementCache> cache = nullptr);
    AppError last_error() const;
    void release();

    sqlite3* m_connection {nullptr};
    sqlite3_stmt* m_statement {nullptr};
    // Set while the statement is lent out of its connection's cache.
    std::shared_ptr<detail::StatementCache> m_cache;
};

namespace detail {

template <class T>
struct AppResultTraits {
    static constexpr bool is_result = false;
    using Value = T;
};

template <class T>
struct AppResultTraits<AppResult<T>> {
    static constexpr bool is_result = true;
    using Value = T;
};

// The value type of what `fn` returns, AppResult<T> and T alike give T.
template <class F, class... Args>
using ResultValue = typename AppResultTraits<std::remove_cvref_t<std::invoke_result_t<F, Args...>>>::Value;

// Calls `fn` and lifts a plain result (or void) into AppResult.
template <class F, class... Args>
auto invoke_as_result(F&& fn, Args&&... args) -> AppResult<ResultValue<F, Args...>>
{
    using Returned = std::remove_cvref_t<std::invoke_result_t<F, Args...>>;
    if constexpr (AppResultTraits<Returned>::is_result) {
        return std::forward<F>(fn)(std::forward<Args>(args)...);
    } else if constexpr (std::is_void_v<Returned>) {
        std::forward<F>(fn)(std::forward<Args>(args)...);
        return {};
    } else {
        return std::forward<F>(fn)(std::forward<Args>(args)...);
    }
}

} // namespace detail

// One open connection. Move-only; closed on destruction.
class Connection {
public:
    // `flags` are SQLite's SQLITE_OPEN_* bits. Text of the error: SQLite's.
    [[nodiscard]] static AppResult<Connection> open(std::filesystem::path const& path, int flags);
    // An in-memory database, for tests and tools.
    [[nodiscard]] static AppResult<Connection> open_in_memory();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    ~Connection();

    void set_extended_result_codes(bool enabled);
    [[nodiscard]] AppResult<void> set_busy_timeout(std::chrono::milliseconds timeout);

    // Runs a script of any number of statements; rows they yield are ignored.
    [[nodiscard]] AppResult<void> exec(std::string_view script);
    // The first statement of `sql`, prepared once per connection and kept for
    // the next call with the same text. While a statement is lent out, the
    // same text is prepared anew for another caller and finalized after use.
    [[nodiscard]] AppResult<Statement> prepare(std::string_view sql);
    // The statements the connection keeps prepared.
    std::size_t cached_statement_count() const;

    // Runs one statement that yields no rows; returns the number of changed rows.
    [[nodiscard]] AppResult<std::size_t> execute(std::string_view sql, SqlParams params = {});

    // Reads the first row with `read(Row const&)`, which returns T or
    // AppResult<T>; no row is the error kQueryReturnedNoRows.
    template <class F>
    [[nodiscard]] auto query_row(std::string_view sql, SqlParams params, F&& read) -> AppResult<detail::ResultValue<F, Row const&>>
    {
        auto statement = TRY(prepare_bound(sql, params));
        if (!TRY(statement.step()))
            return core::app_error(std::string(kQueryReturnedNoRows));
        return detail::invoke_as_result(std::forward<F>(read), statement.row());
    }

    // As `query_row`, but no row gives nullopt.
    template <class F>
    [[nodiscard]] auto query_optional_row(std::string_view sql, SqlParams params, F&& read)
        -> AppResult<std::optional<detail::ResultValue<F, Row const&>>>
    {
        auto statement = TRY(prepare_bound(sql, params));
        if (!TRY(statement.step()))
            return std::optional<detail::ResultValue<F, Row const&>>();
        auto value = TRY(detail::invoke_as_result(std::forward<F>(read), statement.row()));
        return std::optional(std::move(value));
    }

    // Calls `visit(Row const&)` (returning void or AppResult<void>) for every
    // row; the first error stops the walk.
    template <class F>
    [[nodiscard]] AppResult<void> for_each_row(std::string_view sql, SqlParams params, F&& visit)
    {
        auto statement = TRY(prepare_bound(sql, params));
        while (TRY(statement.step()))
            TRY_VOID(detail::invoke_as_result(visit, statement.row()));
        return {};
    }

    // Collects `read(Row const&)` of every row.
    template <class F>
    [[nodiscard]] auto query_rows(std::string_view sql, SqlParams params, F&& read)
        -> AppResult<std::vector<detail::ResultValue<F, Row const&>>>
    {
        std::vector<detail::ResultValue<F, Row const&>> values;
        auto statement = TRY(prepare_bound(sql, params));
        while (TRY(statement.step()))
            values.push_back(TRY(detail::invoke_as_result(read, statement.row())));
        return values;
    }

    // Runs `body(Connection&)` inside BEGIN DEFERRED ... COMMIT; an error
    // from the body (or from COMMIT) rolls back and is returned.
    template <class F>
    [[nodiscard]] auto transaction(F&& body) -> AppResult<detail::ResultValue<F, Connection&>>
    {
        TRY(execute("BEGIN DEFERRED"));
        auto result = detail::invoke_as_result(std::forward<F>(body), *this);
        if (result.has_value()) {
            auto committed = execute("COMMIT");
            if (committed.has_value())
                return result;
            result = std::unexpected(std::move(committed).error());
        }
        rollback_quietly();
        return result;
    }

    // What moves whenever the database may have changed: `data_version` with
    // every commit of another connection (or process), `total_changes` with
    // every row this connection writes. Inside a read transaction it is the
    // version of that transaction's snapshot.
    struct DataVersion {
        std::int64_t data_version = 0;
        std::int64_t total_changes = 0;
        bool operator==(DataVersion const&) const = default;
    };
    [[nodiscard]] AppResult<DataVersion> data_version();

    // The value `read(Connection&)` gave for `key` on this connection, while
    // the database has not changed since; otherwise `read` runs again. For
    // aggregates a poller asks for again and again over a quiet store.
    template <class F>
    [[nodiscard]] auto remembered(std::string const& key, F&& read) -> AppResult<detail::ResultValue<F, Connection&>>
    {
        using Value = detail::ResultValue<F, Connection&>;
        auto const version = TRY(data_version());
        if (auto const it = m_remembered.find(key); it != m_remembered.end() && it->second.version == version)
            return std::any_cast<Value const&>(it->second.value);
        auto value = TRY(detail::invoke_as_result(std::forward<F>(read), *this));
        if (m_remembered.size() >= kMaxRemembered)
            m_remembered.clear();
        m_remembered.insert_or_assign(key, Remembered {version, value});
        return value;
    }

    // Rows changed by the latest INSERT, UPDATE or DELETE.
    std::size_t changes() const;
    std::int64_t last_insert_rowid() const;
    bool is_autocommit() const;
    // The start of the file's WAL index as this connection has it mapped, or
    // null (not in WAL mode, nothing read yet). It stays mapped while the
    // connection is open.
    void const volatile* wal_index() const;
    sqlite3* handle() const { return m_connection; }

private:
    explicit Connection(sqlite3* connection);
    AppResult<Statement> prepare_bound(std::string_view sql, SqlParams params);
    AppError last_error() const;
    void rollback_quietly();
    void close();

    struct Remembered {
        DataVersion version;
        std::any value;
    };
    static constexpr std::size_t kMaxRemembered = 64;

    sqlite3* m_connection {nullptr};
    std::shared_ptr<detail::StatementCache> m_cache;
    std::unordered_map<std::string, Remembered> m_remembered;
};

} // namespace velmora::infra::db
