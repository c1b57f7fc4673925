// Database open, the shared handle and its lock, and the reset
// of interrupted automation rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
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

// Gives the tests of the handle an open database. It returns a value and so cannot use ASSERT; a
// failed open is first reported by the EXPECT, before the value is taken.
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
    // Makes sure of the starting point: with the folder already there, the test would say nothing
    // about creating it.
    ASSERT_FALSE(std::filesystem::exists(root / ".local"));
    auto database = Database::open(path);
    ASSERT_TRUE(is_ok(database));
    EXPECT_TRUE(std::filesystem::is_directory(root / ".local"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(DatabaseOpen, a_folder_in_place_of_the_file_gives_sqlite_text)
{
    TempDir root;
    // The parent folder exists, so creating it is no obstacle, and the failure has to come from
    // SQLite itself.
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
    // A folder cannot be created below a regular file. The expected text is asked from the system
    // instead of being spelled out, since its wording belongs to the platform.
    EXPECT_EQ(database.error().message, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(DatabaseOpen, a_file_that_is_not_a_database_fails_with_sqlite_text)
{
    TempDir root;
    // SQLite does not look at the content of a file when it opens it, only at the first access.
    // Getting this error from open therefore shows that open already works with the file and does
    // not leave the failure to a later caller.
    write_file(root / ".local/app.db", std::string(4096, 'x'));
    auto database = Database::open(root / ".local/app.db");
    ASSERT_FALSE(database.has_value());
    EXPECT_EQ(database.error().message, "file is not a database");
}

TEST(DatabaseOpen, a_bare_file_name_opens_in_the_current_folder)
{
    TempDir root;
    // The current folder belongs to the whole process. It is put back right after the open and
    // before the assertions, because a failing ASSERT would return and leave later tests in a
    // folder of this one.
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
    // The row went in through the first handle and is counted through the copy, so the work of
    // both must reach the same data.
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
        // Each thread owns a copy of the handle, so the test also shows that copies share one lock
        // and do not get one each.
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
    // 8 threads with 50 rounds each make 400. If two threads read the same value before either
    // wrote, one increment would be lost and the total would be lower.
    EXPECT_EQ(total.value(), 400);
}

TEST(DatabaseHandle, a_throw_inside_poisons_the_lock_for_every_copy)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    auto const database = open_or_fail(path);
    {
        // Plants one running task and one setting, for the check at the end that the refused calls
        // changed nothing. It comes after open_or_fail because opening creates the tables, and the
        // block closes this connection before the handle is used.
        auto connection = open_plain(path);
        ASSERT_TRUE(is_ok(connection.exec("INSERT INTO workflow_automation_tasks (id, batch_id, source_image_path, status, config_json, "
                                          "nodes_state_json, created_at, updated_at) VALUES ('w', 'b', '/x', 'running', '{}', '{}', 1, 2);"
                                          "INSERT INTO system_settings (key, value) VALUES ('workspace.root', '/w');")));
    }
    EXPECT_FALSE(database.is_poisoned());

    // The exception does not reach the caller: it comes back as an error value with its own text,
    // and the handle is marked as poisoned on the way.
    auto thrown = database.with_connection([](Connection&) -> int { throw std::runtime_error("boom inside"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message, "boom inside");

    // Copied only after the throw, which shows that the mark lies in the shared state and not in
    // the handle that met the exception.
    auto const copy = database;
    EXPECT_TRUE(copy.is_poisoned());
    // Shows that a refused call does not enter its callback at all, rather than running it and
    // dropping the result.
    bool ran = false;
    auto after = copy.with_connection([&](Connection&) { ran = true; });
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().message, "database mutex poisoned");
    EXPECT_FALSE(ran);

    // Each of these calls has to pass the failure on. A getter with a fallback, such as the one
    // given 5 here, must not hide a poisoned database behind that default.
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
    // This repository reports the same state in words of its own, so a caller that compares
    // messages has to know both.
    EXPECT_EQ(reset.error().message, "poisoned lock: another task failed inside");

    // Nothing was touched.
    auto connection = open_plain(path);
    // Read through a separate connection, which the poisoned lock does not concern. A reset that
    // got through would show "queued/99" here.
    EXPECT_EQ(query_text(connection, "SELECT status || '/' || updated_at FROM workflow_automation_tasks"), "running/2");
    EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'workspace.root'"), "/w");
}

TEST(DatabaseHandle, an_error_value_does_not_poison)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    // Only an exception poisons the handle. A statement that SQLite rejects comes back as an
    // ordinary error, and the database stays usable for the next caller.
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
    // The journal mode is asked through a reader, so the answer also shows that readers work on
    // the database file in WAL mode.
    auto mode = database.read(
        [](Connection& connection) { return connection.query_row("PRAGMA journal_mode", {}, [](Row const& row) { return row.text(0); }); });
    ASSERT_TRUE(is_ok(mode));
    EXPECT_EQ(*mode, "wal");
    // The refusal comes from SQLite, as its text shows: the connection itself is read-only, and
    // the handle does not have to inspect the statement.
    auto written = database.read([](Connection& connection) { return connection.execute("DELETE FROM models"); });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "attempt to write a readonly database");
}

TEST(DatabaseReaders, an_in_memory_database_reads_through_its_writer)
{
    // A plain in-memory database belongs to the one connection that opened it, so a separate
    // reader would find an empty database without table t. That is why there are no readers here
    // and read goes through the writer, whether the database was opened by name or adopted.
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
                // Autocommit is off exactly while an explicit transaction is open. Returning an
                // error makes the read fail, and the comparison with "old" below fails with it.
                if (!connection.is_autocommit())
                    return velmora::core::app_error("a transaction was open around the statement");
                return connection.query_row(kSelect, {}, text_of);
            });
        },
    };
    // Each way of reading gets a folder and a database of its own, since the first round leaves
    // the row at "new".
    for (auto const& read : reads) {
        TempDir root;
        auto const database = open_or_fail(root / ".local/app.db");
        ASSERT_TRUE(is_ok(database.with_connection([](Connection& connection) {
            return connection.execute("INSERT INTO models (id, status, updated_at) VALUES ('m', 'old', 1)");
        })));
        // The update has been made but not committed until held.commit() is called, so the reads
        // in between meet an open write transaction.
        HeldWriteTransaction held(database, "UPDATE models SET status = 'new' WHERE id = 'm'");
        auto const status = [&] { return read(database); };
        auto during = std::async(std::launch::async, status);
        // Noted before the commit: a read that had to wait for the writer would finish right after
        // it and could no longer be told apart.
        bool const answered = during.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Has to come before the assertion. The future of std::async waits for its task when it is
        // destroyed, and that happens before held goes away, so an early return could hang on a
        // read that waits for this very transaction.
        held.commit();
        ASSERT_TRUE(answered);
        // The read finished before the commit and must have seen the last committed state; the
        // same read made again afterwards sees the new one.
        EXPECT_EQ(during.get().value_or(""), "old");
        EXPECT_EQ(status().value_or(""), "new");
    }
}

TEST(DatabaseReaders, a_one_statement_read_is_read_only_and_leaves_no_transaction_open)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    // The table is empty, so the query finds no row. query_optional_row treats that as a result
    // and not as an error.
    auto const read = database.read_statement([](Connection& connection) {
        return connection.query_optional_row("SELECT id FROM models", {}, [](Row const& row) { return row.text(0); });
    });
    ASSERT_TRUE(is_ok(read));
    // A refused write belongs to the sequence, so the check on the open transaction below covers a
    // reader after a failed statement as well as after a successful one.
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
    // Enough rounds to let reads and writes overlap. The first amount falls below zero on the way,
    // which does no harm: the table sets no lower limit, and only the sum counts.
    constexpr int kTransfers = 400;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int transfer = 0; transfer < kTransfers; ++transfer) {
            auto moved = database.with_connection([](Connection& connection) {
                // The transaction makes both updates visible at once. Committed one by one, they
                // would let a reader see a sum of 99 in between.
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
            // The test comes after the body, so each thread reads at least once even if the writer
            // is already done. The lower bound on reads further down relies on that.
            do {
                auto sum = database.read([](Connection& connection) -> AppResult<std::int64_t> {
                    auto const amount_of = [&](int id) {
                        return connection.query_row(
                            "SELECT amount FROM accounts WHERE id = ?1", {id}, [](Row const& row) { return row.int64(0); });
                    };
                    auto const first = TRY(amount_of(1));
                    // Offers the writer a chance to commit between the two selects, the moment in
                    // which a read without one fixed state would go wrong.
                    std::this_thread::yield();
                    return first + TRY(amount_of(2));
                });
                ASSERT_TRUE(is_ok(sum));
                // Adds 1 for a wrong sum and 0 for a right one; the atomic counters collect the
                // results of all threads for the main thread.
                inconsistent += *sum != 100;
                ++reads;
            } while (writing);
        });
    }
    // The writer is joined first because it clears the flag on which the loops of the readers end.
    writer.join();
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_GE(reads, static_cast<int>(2 * kReaderCount));
    EXPECT_FALSE(database.is_poisoned());
    auto connection = open_plain(path);
    // After 400 transfers of 1 the amounts are 100 - 400 = -300 and 400, so the expected text is
    // "-300 400". It is read through a connection of its own, that is, from what was really
    // committed.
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
    // One failed read closes both ways in: later reads and later work on the writer are refused
    // alike.
    for (auto const& after : {copy.read([](Connection&) { return 1; }), copy.with_connection([](Connection&) { return 1; })}) {
        ASSERT_FALSE(after.has_value());
        EXPECT_EQ(after.error().message, "database mutex poisoned");
    }
}

// The value of one system setting, read through the readers.
AppResult<std::string> setting_on_readers(Database const& database, std::string_view key)
{
    // One statement needs no transaction around it, so read_statement is enough. The key is bound
    // as a parameter and copied into a string for that.
    return database.read_statement([&](Connection& connection) {
        return connection.query_row(
            "SELECT value FROM system_settings WHERE key = ?1", {std::string(key)}, [](Row const& row) { return row.text(0); });
    });
}

TEST(CommitStamp, is_read_only_from_two_equal_copies_of_an_initialised_header)
{
    // Two copies of twelve words; the "isInit" byte is the thirteenth byte.
    auto header = [](auto change) {
        // Two copies of 12 words with 4 bytes each, 48 bytes per copy, as in the header of
        // SQLite's WAL index. Words 0 to 11 are the first copy and words 12 to 23 the second.
        std::array<std::uint32_t, 24> words {};
        // The words run from 7 to 84 and all differ, so a stamp with words left out or out of
        // place would not compare equal.
        for (std::size_t index = 0; index < 12; ++index)
            words[index] = words[index + 12] = static_cast<std::uint32_t>(index + 1) * 7;
        // The thirteenth byte lies at offset 12, the start of word 3, and in the second copy that
        // is word 15. Both are set alike so that the copies stay equal.
        words[3] = words[15] = 1;
        change(words);
        return words;
    };
    auto const whole = header([](auto&) {});
    auto const stamp = read_commit_stamp(whole.data());
    ASSERT_TRUE(stamp.has_value());
    // The stamp must hold the header words themselves, since two stamps can reveal a commit only
    // if what the commit changes is part of them.
    EXPECT_TRUE(std::equal(stamp->words.begin(), stamp->words.end(), whole.begin()));
    struct Case {
        char const* what;
        std::array<std::uint32_t, 24> words;
    };
    // Word 16 is word 4 of the second copy, so the first case has copies that differ. In the
    // second case the copies agree and only the mark is zero, which shows that equality alone is
    // not enough.
    Case const unreadable[] = {
        {"a commit has written the second copy only", header([](auto& words) { words[16] += 1; })},
        {"never initialised", header([](auto& words) { words[3] = words[15] = 0; })},
    };
    for (auto const& [what, words] : unreadable) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(read_commit_stamp(words.data()).has_value());
    }
}

TEST(DatabaseRememberedTexts, a_kept_text_is_made_again_only_after_a_commit_from_any_connection_or_process)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    auto const database = open_or_fail(path);
    auto const set = [](Connection& connection, std::string_view value) {
        ASSERT_TRUE(
            is_ok(connection.execute("INSERT OR REPLACE INTO system_settings (key, value) VALUES ('k', ?1)", {std::string(value)})));
    };
    ASSERT_TRUE(is_ok(database.with_connection([&](Connection& writer) { set(writer, "v1"); })));
    // Stays open through all the steps, so its later commit comes from a connection that the
    // handle knows nothing about.
    auto other = open_plain(path);
    int makes = 0;
    auto const text = [&] {
        // The callback runs only when no current text is kept, and the counter in it makes that
        // visible. The result holds a pointer to the text, hence the two stars further down: one
        // for the result and one for the pointer.
        auto kept = database.remembered_text("k", [&]() -> AppResult<std::string> {
            ++makes;
            return TRY(setting_on_readers(database, "k"));
        });
        EXPECT_TRUE(is_ok(kept));
        return kept ? **kept : std::string();
    };
    // The last field is the running total of makes and not the number for one step. A total equal
    // to that of the step before means that the kept text was used.
    struct Step {
        char const* what;
        std::function<void()> write;
        char const* text;
        int makes;
    };
    // The order matters, because each step builds on the text and the total left by the one
    // before. Going from 1 to 2, 3 and 4 allows one new make for each real commit and none for the
    // quiet steps.
    Step const steps[] = {
        {"first call", [] {}, "v1", 1},
        {"nothing written", [] {}, "v1", 1},
        {"the writer commits", [&] { ASSERT_TRUE(is_ok(database.with_connection([&](Connection& writer) { set(writer, "v2"); }))); }, "v2",
            2},
        {"the writer rolls back",
            [&] {
                // Returning an error from the callback rolls the transaction back. Nothing was
                // committed, so "v2" is still right and the total must stay at 2.
                auto const rolled_back = database.with_connection([&](Connection& writer) {
                    return writer.transaction([&](Connection& inside) -> AppResult<void> {
                        set(inside, "never");
                        return core::app_error("taken back");
                    });
                });
                ASSERT_FALSE(rolled_back.has_value());
            },
            "v2", 2},
        {"another connection of this process commits", [&] { set(other, "v3"); }, "v3", 3},
        {"another process commits",
            [&] {
                // Needs the sqlite3 command line program on the machine; without it the shell
                // returns a status other than zero and the step fails. Being another process, it
                // can announce its commit only through the database files.
                auto const command = fmt::format("sqlite3 '{}' \"UPDATE system_settings SET value = 'v4' WHERE key = 'k'\"", path.string());
                ASSERT_EQ(std::system(command.c_str()), 0);
            },
            "v4", 4},
        {"nothing written again", [] {}, "v4", 4},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        EXPECT_EQ(text(), step.text);
        EXPECT_EQ(makes, step.makes);
    }
}

TEST(DatabaseRememberedTexts, a_failure_a_long_text_and_a_store_without_readers_keep_nothing)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    int makes = 0;
    // An error must not be kept as if it were a text: two calls with the same key have to run the
    // callback twice.
    auto const failing = [&]() -> AppResult<std::string> {
        ++makes;
        return core::app_error("no row");
    };
    for (int call = 0; call < 2; ++call) {
        auto const failed = database.remembered_text("k", failing);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message, "no row");
    }
    EXPECT_EQ(makes, 2);

    makes = 0;
    // One byte over the limit and exactly at the limit. The limit itself is still allowed, so the
    // first length is made on both calls and the second on one. The length serves as the key,
    // which keeps the two apart.
    for (auto const length : {RememberedTexts::kMaxTextBytes + 1, RememberedTexts::kMaxTextBytes}) {
        for (int call = 0; call < 2; ++call) {
            auto const made = database.remembered_text(std::to_string(length), [&]() -> AppResult<std::string> {
                ++makes;
                return std::string(length, 'x');
            });
            ASSERT_TRUE(is_ok(made));
            EXPECT_EQ((*made)->size(), length);
        }
    }
    // The longer one twice, the other once.
    EXPECT_EQ(makes, 3);

    // An adopted connection has no readers, and then nothing is kept, although the same file would
    // allow it through the other handle. Each call makes its text anew, so the counter returns "1"
    // and then "2".
    auto const shared = Database::adopt(open_plain(root / ".local/app.db"));
    makes = 0;
    for (int call = 0; call < 2; ++call) {
        auto const made = shared.remembered_text("k", [&]() -> AppResult<std::string> { return std::to_string(++makes); });
        ASSERT_TRUE(is_ok(made));
        EXPECT_EQ(**made, std::to_string(call + 1));
    }
}

TEST(DatabaseRememberedTexts, callers_beside_a_writer_never_get_an_older_text_and_all_get_its_last_commit)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    // Each commit writes a number higher than the last, so the callers can tell from the value
    // alone whether a text is older than one they have already seen.
    auto const commit = [&](int value) {
        return database.with_connection([&](Connection& writer) {
            return writer.execute("INSERT OR REPLACE INTO system_settings (key, value) VALUES ('n', ?1)", {std::to_string(value)});
        });
    };
    ASSERT_TRUE(is_ok(commit(0)));
    // A failed call gives -1, which is below any committed number, so it also counts as a step
    // back in the loop below.
    auto const read = [&] {
        auto const kept = database.remembered_text("n", [&] { return setting_on_readers(database, "n"); });
        EXPECT_TRUE(is_ok(kept));
        return kept ? std::stoi(**kept) : -1;
    };
    constexpr int kCommits = 300;
    std::atomic<bool> writing = true;
    std::vector<std::thread> callers;
    std::atomic<int> went_back = 0;
    std::atomic<int> stale_at_end = 0;
    for (std::size_t caller = 0; caller < kReaderCount; ++caller) {
        callers.emplace_back([&] {
            // The highest value this thread has seen. Getting 5 after 7 would mean that an older
            // text was handed out after a newer one.
            int seen = 0;
            while (writing) {
                int const now = read();
                went_back += now < seen;
                seen = std::max(seen, now);
                // Kept texts answer at once: leave the writer its share of a small machine.
                std::this_thread::yield();
            }
            // Runs once the flag is down, when the last commit is already done. From then on any
            // answer but 300 is a text that was kept too long.
            stale_at_end += read() != kCommits;
        });
    }
    for (int value = 1; value <= kCommits; ++value)
        EXPECT_TRUE(is_ok(commit(value)));
    // Cleared only after the last commit has returned; the final check of each caller depends on
    // this order.
    writing = false;
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(went_back, 0);
    EXPECT_EQ(stale_at_end, 0);
}

TEST(WorkflowAutomationRepository, requeues_running_rows_and_counts_them)
{
    TempDir root;
    auto const path = root / ".local/app.db";
    auto const database = open_or_fail(path);
    {
        auto connection = open_plain(path);
        // Each entry holds an id, a status and a time. Two rows are running, and the three other
        // states are there to show that the reset leaves them alone.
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
    // The count covers the rows that were changed and not the five in the table.
    EXPECT_EQ(*changed, 2u);

    auto connection = open_plain(path);
    // The inner query sorts by id before the rows are joined into one text. Only a and b carry the
    // new time 777; the others keep their status and their old time.
    EXPECT_EQ(query_text(connection,
                  "SELECT group_concat(id || ':' || status || ':' || updated_at, ' ') FROM "
                  "(SELECT * FROM workflow_automation_tasks ORDER BY id)"),
        "a:queued:777 b:queued:777 c:failed:30 d:success:40 e:queued:50");

    // Nothing is running any more, so a second call changes no row and reports 0 without an error.
    auto again = repository.reset_running_to_queued(888);
    ASSERT_TRUE(is_ok(again));
    EXPECT_EQ(*again, 0u);
}

TEST(WorkflowAutomationRepository, an_sql_failure_returns_sqlite_text)
{
    TempDir root;
    auto const database = open_or_fail(root / ".local/app.db");
    // Removing the table is a simple way to make the update fail inside SQLite while the database
    // and its lock stay usable.
    ASSERT_TRUE(
        is_ok(database.with_connection([](Connection& connection) { return connection.exec("DROP TABLE workflow_automation_tasks"); })));
    auto changed = WorkflowAutomationRepository(database).reset_running_to_queued(1);
    ASSERT_FALSE(changed.has_value());
    // The text of SQLite is passed on unchanged, unlike a poisoned lock, for which this repository
    // has its own message.
    EXPECT_EQ(changed.error().message, "no such table: workflow_automation_tasks");
}

} // namespace
} // namespace velmora::infra::db
