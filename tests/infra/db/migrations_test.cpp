// Schema migrations and seeds on legacy layouts built from the
// SQL fixtures under tests/fixtures/legacy.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "infra/db/database.h"
#include "infra/db/db_test_support.h"
#include "infra/db/migrations.h"
#include "infra/db/task_repository.h"
#include "support/temp_dir.h"

namespace velmora::infra::db {
namespace {

using velmora::testing::TempDir;
using namespace velmora::testing::db;
using Strings = std::vector<std::string>;

// Checks what opening a database does to files with older table layouts: columns are renamed or
// added, tables rebuilt or dropped, settings seeded and indexes created. A typical test builds a
// fixture file, opens it through Database::open so that the migrations run, then reads the result
// through a separate plain connection. Everything passes through the one file at path(), so the
// fixture must be in place before the open, and a log capture must exist before the open whose
// messages it should hold. The two Migrations tests instead call single steps on an in-memory
// connection.
class LegacyDatabase : public ::testing::Test {
protected:
    std::filesystem::path path() const { return m_root / ".local/app.db"; }

    void build(std::string_view fixture) { build_legacy_database(path(), fixture); }

    // The Database is a local, so it is destroyed before the test goes on to inspect or dump the
    // file. A failed ASSERT_TRUE leaves only this helper: the failure is recorded, but the calling
    // test continues with its next line.
    void open_database()
    {
        auto database = Database::open(path());
        ASSERT_TRUE(is_ok(database));
    }

    // Each call opens another connection, and the scope that holds the result decides how long it
    // stays open.
    Connection inspect() { return open_plain(path()); }

    // GoogleTest constructs a new fixture object for each test, so no two tests share a database
    // file.
    TempDir m_root;
};

// Nothing is built here, so the first open starts without a file. Even then two columns are
// logged, because parent_id and task_role are added by migrations and are not part of the first
// CREATE TABLE.
TEST_F(LegacyDatabase, new_database_logs_the_two_task_columns_and_a_second_open_logs_nothing)
{
    DbLogCapture capture;
    open_database();
    EXPECT_EQ(capture.messages(), (Strings {"database: added column tasks.parent_id", "database: added column tasks.task_role"}));

    auto const before = dump_database(path());
    open_database();
    // The capture spans both opens, so a count still at 2 means that the second one logged
    // nothing.
    EXPECT_EQ(capture.messages().size(), 2u);
    EXPECT_EQ(dump_database(path()), before);
}

TEST_F(LegacyDatabase, renames_type_and_definition_version_keeping_values)
{
    build("tasks_type_definition_version");
    DbLogCapture capture;
    open_database();
    auto connection = inspect();
    // The renamed columns keep the places of the old ones, second and third. From product_name on,
    // the columns stand after updated_at because SQLite's ADD COLUMN appends, so this order
    // differs from that of a freshly created table.
    EXPECT_EQ(column_names(connection, "tasks"),
        (Strings {"id", "product_type", "product_version", "executor_type", "status", "input_json", "output_json", "progress", "error",
            "created_at", "updated_at", "product_name", "file_path", "points_spent", "cloud_result", "parent_id", "task_role"}));
    auto rows = connection.query_rows("SELECT id, product_type, product_version, product_name, points_spent, task_role, parent_id IS NULL, "
                                      "cloud_result IS NULL, error FROM tasks ORDER BY id",
        {}, [](Row const& row) -> AppResult<std::string> {
            // TRY leaves the lambda with the error when a column can't be read. Only error is read
            // as optional, and its NULL becomes "-", which keeps it apart from an empty string.
            return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
                TRY(row.int64(4)), TRY(row.text(5)), TRY(row.int64(6)), TRY(row.int64(7)), TRY(row.optional_text(8)).value_or("-"));
        });
    ASSERT_TRUE(is_ok(rows));
    // In the task-1 row the empty product_name leaves two bars side by side, then come 0 points,
    // the default role, 1|1 for the NULL parent_id and cloud_result, and "-" for no error.
    EXPECT_EQ(*rows, (Strings {"task-1|image_upscale|v3||0|executable_root|1|1|-", "task-2|video_cut|v1||0|executable_root|1|1|boom"}));
    EXPECT_EQ(capture.messages(), (Strings {"database: added column tasks.parent_id", "database: added column tasks.task_role"}));
}

TEST_F(LegacyDatabase, keeps_both_type_and_product_type_when_both_exist)
{
    build("tasks_type_and_product_type");
    open_database();
    auto connection = inspect();
    auto const columns = column_names(connection, "tasks");
    // With product_type already present, type can't be renamed to it, so both stay where they were
    // and only the missing columns are appended.
    EXPECT_EQ(columns,
        (Strings {"id", "type", "product_type", "executor_type", "status", "input_json", "output_json", "progress", "error", "created_at",
            "updated_at", "product_version", "product_name", "file_path", "points_spent", "cloud_result", "parent_id", "task_role"}));
    // Both old values are kept apart, and the appended product_version gives the stored row its
    // default, 'unknown'.
    EXPECT_EQ(query_text(connection, "SELECT type || '/' || product_type || '/' || product_version FROM tasks"),
        "old_kind/image_upscale/unknown");
}

TEST_F(LegacyDatabase, keeps_definition_version_when_product_version_exists)
{
    build("tasks_definition_and_product_version");
    open_database();
    auto connection = inspect();
    auto const columns = column_names(connection, "tasks");
    // One of each shows that the old column was neither renamed onto the existing one nor dropped,
    // and the values below show that neither overwrote the other.
    EXPECT_EQ(std::ranges::count(columns, "product_version"), 1);
    EXPECT_EQ(std::ranges::count(columns, "definition_version"), 1);
    EXPECT_EQ(query_text(connection, "SELECT definition_version || '/' || product_version FROM tasks"), "def-7/v7");
}

TEST_F(LegacyDatabase, rebuilds_product_library_without_platform_id)
{
    build("product_library_platform_id");
    // platform_id is left out of the list so that the same query can run both before and after the
    // rebuild.
    auto const rows_sql = "SELECT id, name, selling_points, base_image_path, product_dir_path, created_at, updated_at "
                          "FROM product_library ORDER BY id";
    auto read_rows = [&](Connection& connection) {
        return connection
            .query_rows(rows_sql, {},
                [](Row const& row) -> AppResult<std::string> {
                    return fmt::format("{}|{}|{}|{}|{}|{}|{}", TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3)),
                        TRY(row.text(4)), TRY(row.int64(5)), TRY(row.int64(6)));
                })
            .value();
    };
    Strings before;
    {
        // The inner scope closes this connection before the migration opens the file and replaces
        // the table.
        auto connection = inspect();
        before = read_rows(connection);
    }
    // Without this check, two empty results would compare equal below and the test would pass with
    // no rows copied.
    ASSERT_EQ(before.size(), 3u);

    open_database();
    auto connection = inspect();
    EXPECT_EQ(read_rows(connection), before);
    EXPECT_EQ(column_names(connection, "product_library"),
        (Strings {"id", "name", "selling_points", "base_image_path", "product_dir_path", "created_at", "updated_at"}));
    // SQLite drops a table's indexes together with the table, so the rebuild must leave this index
    // on the table that takes the old one's place.
    EXPECT_EQ(
        query_text(connection, "SELECT tbl_name FROM sqlite_master WHERE name = 'idx_product_library_created_at'"), "product_library");
    // The rebuild's working table must not remain under its temporary name.
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'product_library_new'"), 0);
}

TEST_F(LegacyDatabase, failed_product_library_rebuild_fails_open_and_keeps_the_old_table)
{
    // platform_id present but product_dir_path missing: the copy fails.
    std::filesystem::create_directories(path().parent_path());
    {
        // This layout is written by hand over a plain connection. SQLite creates a missing file
        // but not a missing directory, which is why the parent directory is made first.
        auto connection = inspect();
        ASSERT_TRUE(is_ok(connection.exec("CREATE TABLE product_library (id TEXT PRIMARY KEY, name TEXT NOT NULL, platform_id TEXT, "
                                          "selling_points TEXT NOT NULL DEFAULT '', base_image_path TEXT NOT NULL DEFAULT '', "
                                          "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
                                          "INSERT INTO product_library VALUES ('p-1', 'n', 'x', '', '', 1, 2);")));
    }
    // Called directly and not through open_database(), which asserts success, because here the
    // error itself is examined.
    auto database = Database::open(path());
    ASSERT_FALSE(database.has_value());
    // This is SQLite's own wording, so the cause of the failed copy reaches the caller of open
    // unchanged.
    EXPECT_EQ(database.error().message, "no such column: product_dir_path");

    auto connection = inspect();
    auto const columns = column_names(connection, "product_library");
    // The old column, its single row and the absence of the working table together show that a
    // failed rebuild leaves no partial result in the file.
    EXPECT_EQ(std::ranges::count(columns, "platform_id"), 1);
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM product_library"), 1);
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'product_library_new'"), 0);
}

TEST_F(LegacyDatabase, renames_preparation_task_type_and_adds_run_id_and_logs)
{
    build("preparation_task_type");
    open_database();
    auto connection = inspect();
    EXPECT_EQ(column_names(connection, "preparation_jobs"),
        (Strings {"product_type", "running", "phase", "current_item", "completed_steps", "total_steps", "downloaded_bytes", "total_bytes",
            "cancellable", "message", "logs_json", "error", "updated_at", "run_id"}));
    // logs_json stands last because it is appended to the stored table; in a freshly created one
    // it comes before error.
    EXPECT_EQ(column_names(connection, "preparation_job_runs"),
        (Strings {"run_id", "product_type", "running", "phase", "message", "error", "completed_steps", "total_steps", "downloaded_bytes",
            "total_bytes", "updated_at", "logs_json"}));
    // The stored row gets the default run id 'legacy-run', while its two log entries are kept.
    EXPECT_EQ(query_text(connection, "SELECT product_type || '/' || run_id || '/' || logs_json FROM preparation_jobs"),
        "image_upscale/legacy-run/[\"a\",\"b\"]");
    // group_concat has no order of its own here, so the rows are sorted in the subquery. Both runs
    // receive an empty JSON array as their logs.
    EXPECT_EQ(query_text(connection,
                  "SELECT group_concat(run_id || '=' || product_type || ':' || logs_json, ' ') "
                  "FROM (SELECT * FROM preparation_job_runs ORDER BY run_id)"),
        "run-1=image_upscale:[] run-2=video_cut:[]");
    // The index named after the old column must be gone, and the one named after product_type must
    // exist on the same table.
    EXPECT_EQ(query_int(connection,
                  "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                  "'idx_preparation_job_runs_task_type_updated_at'"),
        0);
    EXPECT_EQ(query_text(connection,
                  "SELECT tbl_name FROM sqlite_master WHERE name = "
                  "'idx_preparation_job_runs_product_type_updated_at'"),
        "preparation_job_runs");
}

TEST_F(LegacyDatabase, adds_automation_name_columns_and_requeues_only_running_rows)
{
    build("workflow_automation_without_names");
    // Taken before the open, so a running row's updated_at at or above it must have been written
    // by the migration and not by the fixture.
    auto const before_ms = current_time_ms();
    open_database();
    auto connection = inspect();
    auto const columns = column_names(connection, "workflow_automation_tasks");
    // Must be fatal, since places 12 and 13 are read next and a shorter list would be indexed past
    // its end.
    ASSERT_EQ(columns.size(), 14u);
    EXPECT_EQ(columns[12], "product_name");
    EXPECT_EQ(columns[13], "product_base_image_path");

    auto rows = connection.query_rows("SELECT id, status, updated_at, product_name, product_base_image_path FROM workflow_automation_tasks "
                                      "ORDER BY created_at",
        {}, [](Row const& row) -> AppResult<std::tuple<std::string, std::string, std::int64_t, std::string>> {
            // The two name columns are joined by a bar, so a row in which both are empty reads
            // "|".
            return std::tuple {TRY(row.text(0)), TRY(row.text(1)), TRY(row.int64(2)), TRY(row.text(3)) + "|" + TRY(row.text(4))};
        });
    ASSERT_TRUE(is_ok(rows));
    ASSERT_EQ(rows->size(), 4u);
    auto const& [running_id, running_status, running_updated, running_names] = (*rows)[0];
    EXPECT_EQ(running_id, "wa-running");
    EXPECT_EQ(running_status, "queued");
    EXPECT_GE(running_updated, before_ms);
    EXPECT_EQ(running_names, "|");
    using Expected = std::tuple<std::string, std::string, std::int64_t, std::string>;
    // The old timestamps 2001, 3001 and 4001 show that rows in any state but running are not
    // touched, not even the one already queued.
    EXPECT_EQ((*rows)[1], (Expected {"wa-failed", "failed", 2001, "|"}));
    EXPECT_EQ((*rows)[2], (Expected {"wa-success", "success", 3001, "|"}));
    EXPECT_EQ((*rows)[3], (Expected {"wa-queued", "queued", 4001, "|"}));
}

TEST_F(LegacyDatabase, drops_the_retired_cache_tables)
{
    build("retired_tables");
    open_database();
    auto connection = inspect();
    EXPECT_EQ(query_int(connection,
                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('task_catalog_entries', "
                  "'task_package_entries', 'runtime_env_configs')"),
        0);
}

TEST_F(LegacyDatabase, stored_seed_value_survives_and_a_deleted_seed_comes_back)
{
    build("settings_custom_value");
    open_database();
    {
        auto connection = inspect();
        // The stored 3 wins over the seed value 5: seeding does not overwrite an existing key.
        EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'scheduler.max_concurrency'"), "3");
        EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'cloud.materialize_max_parallel'"), "8");
    }
    open_database();
    {
        auto connection = inspect();
        EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'scheduler.max_concurrency'"), "3");
        // Removing every row makes the next open find both keys absent, and this scope closes the
        // connection first.
        ASSERT_TRUE(is_ok(connection.execute("DELETE FROM system_settings")));
    }
    open_database();
    auto connection = inspect();
    // The value is now 5 and not the earlier 3, so the seed was inserted anew on this open.
    EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'scheduler.max_concurrency'"), "5");
    EXPECT_EQ(query_text(connection, "SELECT value FROM system_settings WHERE key = 'cloud.materialize_max_parallel'"), "8");
}

TEST_F(LegacyDatabase, adds_the_parent_status_index_to_a_stored_task_table_and_counts_through_it)
{
    build("tasks_groups_without_parent_status_index");
    // The Database is held here, unlike in open_database(), because the repository below works on
    // it and needs it to outlive the queries.
    auto database = Database::open(path());
    ASSERT_TRUE(is_ok(database));
    auto connection = inspect();
    // sqlite_master keeps the text of the statement, so this comparison depends on its exact
    // spacing as well as on the column order.
    EXPECT_EQ(query_text(connection, "SELECT sql FROM sqlite_master WHERE name = 'idx_tasks_parent_id_status'"),
        "CREATE INDEX idx_tasks_parent_id_status ON tasks(parent_id, status)");

    TaskRepository const repository(*database);
    auto const counts = repository.task_summary_counts();
    ASSERT_TRUE(is_ok(counts));
    // The total of 4 is made up of 3 failed and 1 partial success; counts not named in the
    // initializer keep their defaults.
    EXPECT_EQ(*counts, (TaskSummaryCounts {.total = 4, .failed = 3, .partial_success = 1}));
    auto const summaries = repository.all_child_summaries();
    ASSERT_TRUE(is_ok(summaries));
    EXPECT_EQ(summaries->at("group-1"), (core::ChildSummary {3, 2, 1}));
    // More rows match "failed" than there are children: the children among them are counted apart.
    auto const failed = repository.list_tasks_filtered_page({.offset = 0, .limit = 20, .status = "failed"});
    ASSERT_TRUE(is_ok(failed));
    // The page's total agrees with the failed count of 3 above, although it comes from a different
    // query path.
    EXPECT_EQ(failed->total, 3);
}

TEST(Migrations, cloud_result_step_adds_the_column_once_and_logs_it)
{
    auto connection = Connection::open_in_memory().value();
    // A table with just an id is enough, since the step is called alone and no other migration has
    // to run before it.
    ASSERT_TRUE(is_ok(connection.exec("CREATE TABLE tasks (id TEXT PRIMARY KEY)")));
    DbLogCapture capture;
    ASSERT_TRUE(is_ok(migrations::ensure_cloud_result_column(connection)));
    // The repeated call must succeed without altering the table, so one column and one message are
    // expected after two calls.
    ASSERT_TRUE(is_ok(migrations::ensure_cloud_result_column(connection)));
    EXPECT_EQ(column_names(connection, "tasks"), (Strings {"id", "cloud_result"}));
    EXPECT_EQ(capture.messages(), (Strings {"database: added missing column tasks.cloud_result"}));
}

// A missing table is a success with an empty list and not an error. A SQLite table has at least
// one column, so an empty list can't be mistaken for an existing table.
TEST(Migrations, table_columns_of_a_missing_table_is_empty)
{
    auto connection = Connection::open_in_memory().value();
    auto columns = migrations::table_columns(connection, "nothing_here");
    ASSERT_TRUE(is_ok(columns));
    EXPECT_TRUE(columns->empty());
}

// Every legacy layout migrates once; the next open changes nothing.
class LegacyFixture : public LegacyDatabase, public ::testing::WithParamInterface<std::string> { };

// Runs once for each layout listed below. With the automation layout it also shows that a requeued
// row is not stamped again, since the second open finds no running row.
TEST_P(LegacyFixture, second_open_changes_nothing_and_logs_nothing)
{
    build(GetParam());
    open_database();
    auto const after_first = dump_database(path());
    // Created after the first open, so that the messages of the real migration are not counted.
    DbLogCapture capture;
    open_database();
    EXPECT_EQ(dump_database(path()), after_first);
    EXPECT_TRUE(capture.messages().empty());
}

// These are the fixture names used by the tests above. A new layout must be added here too, or its
// second open goes unchecked.
INSTANTIATE_TEST_SUITE_P(AllLayouts, LegacyFixture,
    ::testing::Values("tasks_type_definition_version", "tasks_type_and_product_type", "tasks_definition_and_product_version",
        "product_library_platform_id", "preparation_task_type", "workflow_automation_without_names", "retired_tables",
        "settings_custom_value", "tasks_groups_without_parent_status_index"));

} // namespace
} // namespace velmora::infra::db
