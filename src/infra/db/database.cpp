#include "infra/db/database.h"

#include <chrono>
#include <system_error>

#include <sqlite3.h>

#include "infra/db/migrations.h"
#include "infra/db/schema.h"
#include "infra/db/workflow_automation_repository.h"

namespace velmora::infra::db {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

AppResult<void> create_parent_folders(std::filesystem::path const& path)
{
    auto const parent = path.parent_path();
    if (parent.empty())
        return {};
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return core::app_error(error.message());
    return {};
}

AppResult<Connection> open_connection(std::filesystem::path const& path)
{
    auto connection = TRY(Connection::open(path, kOpenFlags));
    connection.set_extended_result_codes(true);
    TRY_VOID(connection.set_busy_timeout(kBusyTimeout));
    return connection;
}

} // namespace

std::int64_t current_time_ms()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return milliseconds < 0 ? 0 : static_cast<std::int64_t>(milliseconds);
}

AppResult<Database> Database::open(std::filesystem::path const& path)
{
    TRY_VOID(create_parent_folders(path));
    auto connection = TRY(open_connection(path));
    // One transaction: one journal and one set of syncs instead of one per
    // statement, and a failed step leaves the file as it was.
    TRY_VOID(connection.transaction([](Connection& inside) -> AppResult<void> {
        for (auto const& batch : schema::batches())
            TRY_VOID(inside.exec(batch));
        return migrations::run_all(inside);
    }));

    auto database = adopt(std::move(connection));
    // Rows left running by the previous exit go back into the queue.
    TRY(WorkflowAutomationRepository(database).reset_running_to_queued(current_time_ms()));
    return database;
}

Database Database::adopt(Connection connection) { return Database(std::make_shared<Shared>(std::move(connection))); }

} // namespace velmora::infra::db
