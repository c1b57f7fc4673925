#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "infra/db/sqlite.h"

namespace velmora::infra::db {

// Reported by the settings, task, preparation and library repositories when
// the lock is poisoned.
inline constexpr std::string_view kDatabaseMutexPoisoned = "database mutex poisoned";
inline constexpr std::chrono::milliseconds kBusyTimeout {5000};

// Milliseconds since the Unix epoch; 0 if the clock reads earlier.
std::int64_t current_time_ms();

// The one shared connection of the application. Copies share the connection,
// its lock and the lock's poisoned mark; the connection closes with the last
// copy. Every use goes through `with_connection`, one holder at a time.
class Database {
public:
    // Creates the parent folders, opens (or creates) the file, creates the
    // schema, runs the migrations and resets interrupted automation rows.
    // The first failure is returned and the connection is closed.
    [[nodiscard]] static AppResult<Database> open(std::filesystem::path const& path);

    // Wraps an already prepared connection, without schema work.
    [[nodiscard]] static Database adopt(Connection connection);

    // Locks, then runs `fn(Connection&)` (returning T, AppResult<T> or void)
    // and gives AppResult<T>. With a poisoned lock `fn` does not run and the
    // result is `poisoned_text`. An exception escaping `fn` poisons the lock
    // for the rest of the process and comes back as an AppError with the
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
        } catch (std::exception const& exception) {
            m_shared->poisoned = true;
            return core::app_error(exception.what());
        } catch (...) {
            m_shared->poisoned = true;
            return core::app_error(std::string(kUnknownException));
        }
    }

    // Reads the mark without taking the lock.
    bool is_poisoned() const { return m_shared->poisoned; }
    // Two handles are the same database when they share the connection.
    bool shares_connection_with(Database const& other) const { return m_shared == other.m_shared; }

    static constexpr std::string_view kUnknownException = "unknown exception";

private:
    struct Shared {
        explicit Shared(Connection opened)
            : connection(std::move(opened))
        {
        }
        std::mutex mutex;
        // Set under the lock; read also without it.
        std::atomic<bool> poisoned {false};
        Connection connection;
    };

    explicit Database(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora::infra::db
