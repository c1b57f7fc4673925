#include "infra/db/database.h"

#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "infra/app_log.h"
#include "infra/db/migrations.h"
#include "infra/db/schema.h"
#include "infra/db/workflow_automation_repository.h"

namespace velmora::infra::db {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kReaderOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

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

AppResult<Connection> open_connection(std::filesystem::path const& path, int flags)
{
    auto connection = TRY(Connection::open(path, flags));
    connection.set_extended_result_codes(true);
    TRY_VOID(connection.set_busy_timeout(kBusyTimeout));
    return connection;
}

// WAL lets readers go on while the writer holds a transaction open. The mode
// is stored in the file; a file that cannot take it (an in-memory database, a
// file system without shared memory, another process in a transaction) keeps
// its mode and gets no readers: reads then share the writer.
bool enable_write_ahead_log(Connection& writer)
{
    auto const mode = writer.query_row("PRAGMA journal_mode = WAL", {}, [](Row const& row) { return row.text(0); });
    if (!mode) {
        app_log::warn(app_log::kTargetDb, fmt::runtime(kWarnReadsShareWriter), mode.error().message);
        return false;
    }
    return *mode == "wal";
}

// Readers open the file the writer resolved, so a relative path or a later
// change of the working folder cannot send them elsewhere.
AppResult<std::unique_ptr<ReadConnectionPool>> open_readers(Connection const& writer)
{
    char const* file = sqlite3_db_filename(writer.handle(), "main");
    if (file == nullptr || *file == '\0')
        return nullptr;
    std::vector<Connection> readers;
    for (std::size_t index = 0; index < kReaderCount; ++index)
        readers.push_back(TRY(open_connection(file, kReaderOpenFlags)));
    return std::make_unique<ReadConnectionPool>(std::move(readers));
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
    auto connection = TRY(open_connection(path, kOpenFlags));
    auto const wal = enable_write_ahead_log(connection);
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
    if (wal) {
        auto& shared = *database.m_shared;
        shared.readers = TRY(open_readers(shared.connection));
        // The writer has read the file, so its index is mapped; it stays so
        // until the writer, the last connection, closes.
        if (auto const* index = shared.connection.wal_index())
            shared.remembered = std::make_unique<RememberedTexts>(index);
    }
    return database;
}

Database Database::adopt(Connection connection) { return Database(std::make_shared<Shared>(std::move(connection))); }

AppResult<void> Database::for_each_connection(std::function<void(Connection&)> const& fn) const
{
    return with_connection([&](Connection& writer) {
        fn(writer);
        if (!m_shared->readers)
            return;
        for (auto& lease : m_shared->readers->lease_all())
            fn(lease.connection());
    });
}

AppResult<SharedText> Database::remembered_text(std::string_view key, TextMaker const& make) const
{
    // A poisoned lock answers every read with its text, kept ones too.
    if (!m_shared->remembered || m_shared->poisoned)
        return std::make_shared<std::string const>(TRY(make()));
    return m_shared->remembered->text(key, make);
}

std::unexpected<core::AppError> Database::poison(std::exception_ptr exception) const
{
    m_shared->poisoned = true;
    try {
        std::rethrow_exception(std::move(exception));
    } catch (std::exception const& thrown) {
        return core::app_error(thrown.what());
    } catch (...) {
        return core::app_error(std::string(kUnknownException));
    }
}

void Database::end_read_transaction(Connection& connection)
{
    if (!connection.is_autocommit())
        (void)connection.exec("ROLLBACK");
}

} // namespace velmora::infra::db
