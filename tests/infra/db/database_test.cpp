// Database open, the shared handle and its lock, and the reset
// of interrupted automation rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "infra/db/database.h"
#include "infra/db/db_test_support.h"
#include "infra/db/settings_repository.h"
#include "infra/db/workflow_automation_repository.h"
#include "support/temp_dir.h"

namespace velmora::infra::db {
namespace {

using velmora::testing::TempDir;
using velmora::testing::write_file;
using namespace velmora::testing::db;

Database open_or_fail(std::filesystem::path const& path)
{
    auto database = Database::open(path);
    EXPECT_TRUE(is_ok(database));
    return std::move(database).value();
}

TEST(DatabaseOpen, creates_a_missing_local_folder_then_the_file)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    ASSERT_FALSE(std::filesystem::exists(root / ".local"));
    auto database = Database::open(path);
    ASSERT_TRUE(is_ok(database));
    EXPECT_TRUE(std::filesystem::is_directory(root / ".local"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(DatabaseOpen, a_folder_in_place_of_the_file_gives_sqlite_text)
{
    TempDir root;
    std::filesystem::create_directories(root / ".local/app.db");
    auto database = Database::open(root / ".local/app.db");
    ASSERT_FALSE(database.has_value());
    EXPECT_EQ(database.error().message, "unable to open database file");
}

TEST(DatabaseOpen, an_uncreatable_parent_folder_gives_the_system_text)
{
    TempDir root;
    write_file(root / "blocker", "a file, not a folder");
    auto database = Database::open(root / "blocker/.local/app.db");
    ASSERT_FALSE(database.has_value());
    EXPECT_EQ(database.error().message, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(DatabaseOpen, a_file_that_is_not_a_database_fails_with_sqlite_text)
{
    TempDir root;
    write_file(root / ".local/app.db", std::string(4096, 'x'));
    auto database = Database::open(root / ".local/app.db");
    ASSERT_FALSE(database.has_value());
    EXPECT_EQ(database.error().message, "file is not a database");
}

TEST(DatabaseOpen, a_bare_file_name_opens_in_the_current_folder)
{
    TempDir root;
    auto const previous = std::filesystem::current_path();
    std::filesystem::current_path(root.path());
    auto database = Database::open("bare.db");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(is_ok(database));
    EXPECT_TRUE(std::filesystem::exists(root / "bare.db"));
}

TEST(DatabaseHandle, copies_share_one_connection)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    auto const copy = database;
    EXPECT_TRUE(copy.shares_connection_with(database));
    ASSERT_TRUE(is_ok(database.with_connection(
        [](Connection& connection) { return connection.execute("INSERT INTO models (id, status, updated_at) VALUES ('m', 's', 1)"); })));
    auto count = copy.with_connection([](Connection& connection) {
        return connection.query_row("SELECT COUNT(*) FROM models", {}, [](Row const& row) { return row.int64(0); });
    });
    ASSERT_TRUE(is_ok(count));
    EXPECT_EQ(*count, 1);
}

TEST(DatabaseHandle, serialises_work_from_many_threads)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    ASSERT_TRUE(is_ok(database.with_connection([](Connection& connection) {
        return connection.exec("CREATE TABLE counter (value INTEGER NOT NULL); INSERT INTO counter VALUES (0);");
    })));
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([copy = database] {
            for (int round = 0; round < 50; ++round) {
                // Read and write as two statements: only the lock keeps them together.
                auto result = copy.with_connection([](Connection& connection) -> AppResult<void> {
                    auto value = TRY(connection.query_row("SELECT value FROM counter", {}, [](Row const& row) { return row.int64(0); }));
                    TRY(connection.execute("UPDATE counter SET value = ?1", {value + 1}));
                    return {};
                });
                EXPECT_TRUE(is_ok(result));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto total = database.with_connection([](Connection& connection) {
        return connection.query_row("SELECT value FROM counter", {}, [](Row const& row) { return row.int64(0); });
    });
    EXPECT_EQ(total.value(), 400);
}

TEST(DatabaseHandle, a_throw_inside_poisons_the_lock_for_every_copy)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    auto const database = open_or_fail(path);
    {
        auto connection = open_plain(path);
        ASSERT_TRUE(is_ok(connection.exec("INSERT INTO workflow_automation_tasks (id, batch_id, source_image_path, status, config_json, "
                                          "nodes_state_json, created_at, updated_at) VALUES ('w', 'b', '/x', 'running', '{}', '{}', 1, 2);"
                                          "INSERT INTO system_settings (key, value) VALUES ('workspace.root', '/w');")));
    }
    EXPECT_FALSE(database.is_poisoned());

    auto thrown = database.with_connection([](Connection&) -> int { throw std::runtime_error("boom inside"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message, "boom inside");

    auto const copy = database;
    EXPECT_TRUE(copy.is_poisoned());
    bool ran = false;
    auto after = copy.with_connection([&](Connection&) { ran = true; });
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().message, "database mutex poisoned");
    EXPECT_FALSE(ran);

    SettingsRepository settings(copy);
    EXPECT_EQ(settings.get_workspace_directory().error().message, "database mutex poisoned");
    EXPECT_EQ(settings.set_string_setting("app.locale", "en").error().message, "database mutex poisoned");
    EXPECT_EQ(settings.get_app_locale().error().message, "database mutex poisoned");
    EXPECT_EQ(settings.get_positive_usize("scheduler.max_concurrency", 5).error().message, "database mutex poisoned");
    EXPECT_EQ(settings.get_runtime_setup_skipped().error().message, "database mutex poisoned");
    EXPECT_EQ(settings.held_app_locale()->error().message, "database mutex poisoned");
    EXPECT_EQ(settings.held_workspace_directory()->error().message, "database mutex poisoned");
    EXPECT_EQ(settings.set_workspace_directory("/other").error().message, "database mutex poisoned");
    // The empty-path check comes before the lock.
    EXPECT_EQ(settings.set_workspace_directory("  ").error().message, "工作目录路径不能为空");

    WorkflowAutomationRepository automation(copy);
    auto reset = automation.reset_running_to_queued(99);
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error().message, "poisoned lock: another task failed inside");

    // Nothing was touched.
    auto connection = open_plain(path);
    EXPECT_EQ(query_text(connection, "SELECT status || '/' || updated_at FROM workflow_automation_tasks"), "running/2");
    EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'workspace.root'"), "/w");
}

TEST(DatabaseHandle, an_error_value_does_not_poison)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    auto failed = database.with_connection([](Connection& connection) { return connection.execute("BOGUS"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "near \"BOGUS\": syntax error");
    EXPECT_FALSE(database.is_poisoned());
}

TEST(DatabaseReaders, a_file_opens_in_wal_mode_with_read_only_readers)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    EXPECT_EQ(database.reader_count(), kReaderCount);
    auto mode = database.read(
        [](Connection& connection) { return connection.query_row("PRAGMA journal_mode", {}, [](Row const& row) { return row.text(0); }); });
    ASSERT_TRUE(is_ok(mode));
    EXPECT_EQ(*mode, "wal");
    auto written = database.read([](Connection& connection) { return connection.execute("DELETE FROM models"); });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "attempt to write a readonly database");
}

TEST(DatabaseReaders, an_in_memory_database_reads_through_its_writer)
{
    for (auto const& database : {Database::open(":memory:").value(), Database::adopt(Connection::open_in_memory().value())}) {
        EXPECT_EQ(database.reader_count(), 0u);
        ASSERT_TRUE(is_ok(database.with_connection(
            [](Connection& connection) { return connection.exec("CREATE TABLE t (v); INSERT INTO t VALUES (7);"); })));
        auto value = database.read([](Connection& connection) {
            return connection.query_row("SELECT v FROM t", {}, [](Row const& row) { return row.int64(0); });
        });
        ASSERT_TRUE(is_ok(value));
        EXPECT_EQ(*value, 7);
    }
}

TEST(DatabaseReaders, a_read_during_an_open_write_transaction_answers_at_once_with_the_committed_state)
{
    auto constexpr kSelect = "SELECT status FROM models WHERE id = 'm'";
    auto const text_of = [](Row const& row) { return row.text(0); };
    // A read in a transaction, and a one-statement read in none around it.
    std::vector<std::function<AppResult<std::string>(Database const&)>> const reads {
        [&](Database const& database) {
            return database.read([&](Connection& connection) { return connection.query_row(kSelect, {}, text_of); });
        },
        [&](Database const& database) {
            return database.read_statement([&](Connection& connection) -> AppResult<std::string> {
                if (!connection.is_autocommit())
                    return velmora::core::app_error("a transaction was open around the statement");
                return connection.query_row(kSelect, {}, text_of);
            });
        },
    };
    for (auto const& read : reads) {
        TempDir root;
        auto const database = open_or_fail(root / ".local/app.db");
        ASSERT_TRUE(is_ok(database.with_connection([](Connection& connection) {
            return connection.execute("INSERT INTO models (id, status, updated_at) VALUES ('m', 'old', 1)");
        })));
        HeldWriteTransaction held(database, "UPDATE models SET status = 'new' WHERE id = 'm'");
        auto const status = [&] { return read(database); };
        auto during = std::async(std::launch::async, status);
        bool const answered = during.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.commit();
        ASSERT_TRUE(answered);
        EXPECT_EQ(during.get().value_or(""), "old");
        EXPECT_EQ(status().value_or(""), "new");
    }
}

TEST(DatabaseReaders, a_one_statement_read_is_read_only_and_leaves_no_transaction_open)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    auto const read = database.read_statement([](Connection& connection) {
        return connection.query_optional_row("SELECT id FROM models", {}, [](Row const& row) { return row.text(0); });
    });
    ASSERT_TRUE(is_ok(read));
    auto written = database.read_statement([](Connection& connection) { return connection.execute("DELETE FROM models"); });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "attempt to write a readonly database");
    // The reader that ran them (the last given back is the next lent) is
    // left without a transaction: the statements were reset.
    auto const open = database.read_statement([](Connection& connection) { return !connection.is_autocommit(); });
    ASSERT_TRUE(is_ok(open));
    EXPECT_FALSE(*open);
}

TEST(DatabaseReaders, readers_and_a_writer_under_load_keep_every_read_consistent)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    auto const database = open_or_fail(path);
    // Two rows whose sum each write keeps at 100; a read sees it only if its
    // two statements see one committed state.
    ASSERT_TRUE(is_ok(database.with_connection([](Connection& connection) {
        return connection.exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, amount INTEGER NOT NULL);"
                               "INSERT INTO accounts VALUES (1, 100), (2, 0);");
    })));
    constexpr int kTransfers = 400;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int transfer = 0; transfer < kTransfers; ++transfer) {
            auto moved = database.with_connection([](Connection& connection) {
                return connection.transaction([](Connection& inside) -> AppResult<void> {
                    TRY(inside.execute("UPDATE accounts SET amount = amount - 1 WHERE id = 1"));
                    TRY(inside.execute("UPDATE accounts SET amount = amount + 1 WHERE id = 2"));
                    return {};
                });
            });
            EXPECT_TRUE(is_ok(moved));
        }
        writing = false;
    });
    // More readers than connections: some wait for a free one.
    std::vector<std::thread> readers;
    std::atomic<int> reads = 0;
    std::atomic<int> inconsistent = 0;
    for (std::size_t reader = 0; reader < 2 * kReaderCount; ++reader) {
        readers.emplace_back([&] {
            do {
                auto sum = database.read([](Connection& connection) -> AppResult<std::int64_t> {
                    auto const amount_of = [&](int id) {
                        return connection.query_row(
                            "SELECT amount FROM accounts WHERE id = ?1", {id}, [](Row const& row) { return row.int64(0); });
                    };
                    auto const first = TRY(amount_of(1));
                    std::this_thread::yield();
                    return first + TRY(amount_of(2));
                });
                ASSERT_TRUE(is_ok(sum));
                inconsistent += *sum != 100;
                ++reads;
            } while (writing);
        });
    }
    writer.join();
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_GE(reads, static_cast<int>(2 * kReaderCount));
    EXPECT_FALSE(database.is_poisoned());
    auto connection = open_plain(path);
    EXPECT_EQ(query_text(connection, "SELECT group_concat(amount, ' ') FROM accounts"), fmt::format("{} {}", 100 - kTransfers, kTransfers));
    EXPECT_EQ(query_text(connection, "PRAGMA integrity_check"), "ok");
}

TEST(DatabaseReaders, a_throw_inside_a_read_poisons_every_copy)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    auto thrown = database.read([](Connection& connection) -> int {
        (void)connection.query_row("SELECT 1", {}, [](Row const& row) { return row.int64(0); });
        throw std::runtime_error("boom in a read");
    });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message, "boom in a read");
    auto const copy = database;
    EXPECT_TRUE(copy.is_poisoned());
    for (auto const& after : {copy.read([](Connection&) { return 1; }), copy.with_connection([](Connection&) { return 1; })}) {
        ASSERT_FALSE(after.has_value());
        EXPECT_EQ(after.error().message, "database mutex poisoned");
    }
}

TEST(WorkflowAutomationRepository, requeues_running_rows_and_counts_them)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    auto const database = open_or_fail(path);
    {
        auto connection = open_plain(path);
        for (auto const* row :
            {"('a', 'running', 10)", "('b', 'running', 20)", "('c', 'failed', 30)", "('d', 'success', 40)", "('e', 'queued', 50)"}) {
            ASSERT_TRUE(is_ok(connection.exec(
                fmt::format("INSERT INTO workflow_automation_tasks (id, status, updated_at, batch_id, source_image_path, "
                            "config_json, nodes_state_json, created_at) SELECT column1, column2, column3, 'b', '/x', '{{}}', "
                            "'{{}}', 1 FROM (VALUES {});",
                    row))));
        }
    }
    WorkflowAutomationRepository repository(database);
    auto changed = repository.reset_running_to_queued(777);
    ASSERT_TRUE(is_ok(changed));
    EXPECT_EQ(*changed, 2u);

    auto connection = open_plain(path);
    EXPECT_EQ(query_text(connection,
                  "SELECT group_concat(id || ':' || status || ':' || updated_at, ' ') FROM "
                  "(SELECT * FROM workflow_automation_tasks ORDER BY id)"),
        "a:queued:777 b:queued:777 c:failed:30 d:success:40 e:queued:50");

    auto again = repository.reset_running_to_queued(888);
    ASSERT_TRUE(is_ok(again));
    EXPECT_EQ(*again, 0u);
}

TEST(WorkflowAutomationRepository, an_sql_failure_returns_sqlite_text)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    ASSERT_TRUE(
        is_ok(database.with_connection([](Connection& connection) { return connection.exec("DROP TABLE workflow_automation_tasks"); })));
    auto changed = WorkflowAutomationRepository(database).reset_running_to_queued(1);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().message, "no such table: workflow_automation_tasks");
}

} // namespace
} // namespace velmora::infra::db
