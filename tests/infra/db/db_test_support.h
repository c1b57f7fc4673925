#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "infra/db/database.h"
#include "infra/db/sqlite.h"

namespace velmora::testing::db {

// tests/fixtures/legacy/<name>.sql
std::filesystem::path legacy_fixture_path(std::string_view name);

// Creates a database file at `database_path` by running the legacy fixture.
void build_legacy_database(std::filesystem::path const& database_path, std::string_view fixture_name);

// A plain connection of its own, for looking at a file from the outside.
infra::db::Connection open_plain(std::filesystem::path const& database_path);

// sqlite_master (type, name, table, SQL, in creation order) and every row of
// every table, as one comparable text.
std::string dump_database(std::filesystem::path const& database_path);

// The column definitions of `table` as declared, read from its CREATE text in
// sqlite_master ("name declaration", table constraints included), in order.
std::vector<std::string> column_definitions(infra::db::Connection& connection, std::string_view table);
std::vector<std::string> column_names(infra::db::Connection& connection, std::string_view table);

// Names of sqlite_master objects of `type` in creation order, SQLite's own
// automatic indexes left out.
std::vector<std::string> object_names(infra::db::Connection& connection, std::string_view type);

// ASSERT_TRUE(is_ok(result)) shows the error text on failure.
template <class T>
::testing::AssertionResult is_ok(core::AppResult<T> const& result)
{
    if (result.has_value())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "AppError: " << result.error().message;
}

std::string query_text(infra::db::Connection& connection, std::string_view sql);
std::int64_t query_int(infra::db::Connection& connection, std::string_view sql);

// Collects the messages the application log writes with the database target
// while the object lives (through the web-view sink, with the log made live).
class DbLogCapture {
public:
    DbLogCapture();
    ~DbLogCapture();
    DbLogCapture(DbLogCapture const&) = delete;
    DbLogCapture& operator=(DbLogCapture const&) = delete;

    std::vector<std::string> messages() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<State> m_state;
};

// Runs `sql` inside a write transaction on the writer of `database`, from a
// thread of its own, and holds the transaction open until `commit` (or the
// end of the object).
class HeldWriteTransaction {
public:
    HeldWriteTransaction(infra::db::Database const& database, std::string sql, infra::db::SqlParams params = {});
    ~HeldWriteTransaction();
    HeldWriteTransaction(HeldWriteTransaction const&) = delete;
    HeldWriteTransaction& operator=(HeldWriteTransaction const&) = delete;

    void commit();

private:
    std::promise<void> m_release;
    std::thread m_thread;
};

} // namespace velmora::testing::db
