#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "infra/db/read_connection_pool.h"
#include "infra/db/remembered_texts.h"
#include "infra/db/sqlite.h"

namespace velmora::infra::db {

// Reported by the settings, task, preparation and library repositories when
// the lock is poisoned.
inline constexpr std::string_view kDatabaseMutexPoisoned = "database mutex poisoned";
inline constexpr std::chrono::milliseconds kBusyTimeout {5000};
// Read-only connections of a database file: one for each of the served
// host's polling threads, which answer short reads themselves.
inline constexpr std::size_t kReaderCount = 8;
// Logged when the file cannot switch to WAL mode.
inline constexpr std::string_view kWarnReadsShareWriter = "database journal mode unchanged, reads share the writer: {}";

// Milliseconds since the Unix epoch; 0 if the clock reads earlier.
std::int64_t current_time_ms();

// The application's database: one writer connection and, for a file in WAL
// mode, a few read-only connections. Writes, transactions and reads that must
// see them go through `with_connection`, one holder of the writer at a time;
// plain queries go through `read` and never wait for the writer. Copies share
// the connections, the writer's lock and the lock's poisoned mark; the
// connections close with the last copy.
class Database {
public:
    // Creates the parent folders, opens (or creates) the file in WAL mode,
    // creates the schema, runs the migrations, resets interrupted automation
    // rows, then opens the readers. The first failure is returned and the
    // connections are closed.
    [[nodiscard]] static AppResult<Database> open(std::filesystem::path const& path);

    // Wraps an already prepared connection, without schema work and without
    // readers: `read` uses that connection too.
    [[nodiscard]] static Database adopt(Connection connection);

    // Locks the writer, then runs `fn(Connection&)` (returning T, AppResult<T>
    // or void) and gives AppResult<T>. With a poisoned lock `fn` does not run
    // and the result is `poisoned_text`. An exception escaping `fn` poisons the
    // lock for the rest of the process and comes back as an AppError with the
    // exception's text: nothing is thrown across this call.
    template <class F>
    [[nodiscard]] auto with_connection(F&& fn, std::string_view poisoned_text = kDatabaseMutexPoisoned) const
        -> AppResult<detail::ResultValue<F, Connection&>>
    {
        std::lock_guard guard(m_shared->mutex);
        if (m_shared->poisoned)
            return core::app_error(std::string(poisoned_text));
        try {
            return detail::invoke_as_result(std::forward<F>(fn), m_shared->connection);
        } catch (...) {
            return poison(std::current_exception());
        }
    }

    // As `with_connection`, but on a free reader inside one read transaction:
    // every statement of `fn` sees the same committed state, and an open write
    // transaction neither holds `fn` back nor shows it its changes. Waits only
    // while every reader is busy. Without readers it is `with_connection`.
    template <class F>
    [[nodiscard]] auto read(F&& fn, std::string_view poisoned_text = kDatabaseMutexPoisoned) const
        -> AppResult<detail::ResultValue<F, Connection&>>
    {
        return on_reader(std::forward<F>(fn), poisoned_text, ReadScope::Transaction);
    }

    // As `read`, for an `fn` that runs a single statement: the statement is
    // its own read transaction, so none is opened around it.
    template <class F>
    [[nodiscard]] auto read_statement(F&& fn, std::string_view poisoned_text = kDatabaseMutexPoisoned) const
        -> AppResult<detail::ResultValue<F, Connection&>>
    {
        return on_reader(std::forward<F>(fn), poisoned_text, ReadScope::Statement);
    }

    // Runs `fn(Connection&)` on the writer and on every reader, holding them
    // all, for settings a connection keeps for itself (limits, for one).
    [[nodiscard]] AppResult<void> for_each_connection(std::function<void(Connection&)> const& fn) const;

    // The text `make` gives for `key`, kept until the next commit to the
    // file by any connection or process: for answers read again and again
    // from a quiet store. `make` reads through `read` or `read_statement`
    // (never through an open write transaction). Without readers nothing is
    // kept. A failure is answered and not kept.
    [[nodiscard]] AppResult<SharedText> remembered_text(std::string_view key, TextMaker const& make) const;

    // Reads the mark without taking the lock.
    bool is_poisoned() const { return m_shared->poisoned; }
    // Two handles are the same database when they share the connection.
    bool shares_connection_with(Database const& other) const { return m_shared == other.m_shared; }
    // The number of read-only connections; 0 when reads use the writer.
    std::size_t reader_count() const { return m_shared->readers ? m_shared->readers->size() : 0; }

    static constexpr std::string_view kUnknownException = "unknown exception";

private:
    struct Shared {
        explicit Shared(Connection opened)
            : connection(std::move(opened))
        {
        }
        std::mutex mutex;
        // Set by whichever call saw the exception; read without a lock.
        std::atomic<bool> poisoned {false};
        Connection connection;
        // Set once, before the handle is shared. Declared after the writer so
        // that they close first and the writer, closing last, folds the log
        // back into the file and removes it.
        std::unique_ptr<ReadConnectionPool> readers;
        // Set with the readers.
        std::unique_ptr<RememberedTexts> remembered;
    };

    explicit Database(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    enum class ReadScope { Transaction, Statement };

    // Runs `fn` on a free reader, in a read transaction or as it is, or on
    // the writer when there are no readers.
    template <class F>
    auto on_reader(F&& fn, std::string_view poisoned_text, ReadScope scope) const -> AppResult<detail::ResultValue<F, Connection&>>
    {
        if (!m_shared->readers)
            return with_connection(std::forward<F>(fn), poisoned_text);
        if (m_shared->poisoned)
            return core::app_error(std::string(poisoned_text));
        auto lease = m_shared->readers->lease();
        try {
            if (scope == ReadScope::Transaction)
                return lease.connection().transaction(std::forward<F>(fn));
            return detail::invoke_as_result(std::forward<F>(fn), lease.connection());
        } catch (...) {
            end_read_transaction(lease.connection());
            return poison(std::current_exception());
        }
    }

    // Marks the lock poisoned and gives the exception's text.
    std::unexpected<core::AppError> poison(std::exception_ptr exception) const;
    static void end_read_transaction(Connection& connection);

    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora::infra::db
