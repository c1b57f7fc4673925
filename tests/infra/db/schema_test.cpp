// The shape of a freshly created database.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <map>

#include "infra/db/database.h"
#include "infra/db/db_test_support.h"
#include "support/temp_dir.h"

namespace velmora::infra::db {
namespace {

using velmora::testing::TempDir;
using namespace velmora::testing::db;

// Pins the exact shape of a newly created database, along with its seeds and its behaviour on
// duplicates and deletes. Two static lists state the expected tables and indexes, and actual_index
// reads SQLite's catalogue back into the same form as an expected index. Before each test
// FreshDatabase opens a new file through Database::open, then opens a plain connection on which
// the tests run their queries. Order counts as well as content, so a schema change has to be
// entered in the lists at the matching place.
struct TableShape {
    std::string table;
    // One entry for each column in table order, with its type and constraints spelled as in the
    // CREATE statement. A key over several columns is an entry of its own after the columns.
    std::vector<std::string> definitions;
};

// Declarations exactly as they are created; columns the
// migrations add stand last.
std::vector<TableShape> const& expected_tables()
{
    // Built on the first call and shared by reference afterwards, so the tests can loop over it
    // without copying.
    static std::vector<TableShape> const tables {
        {"tasks",
            {"id TEXT PRIMARY KEY", "product_type TEXT NOT NULL", "product_version TEXT NOT NULL DEFAULT 'unknown'",
                "product_name TEXT NOT NULL DEFAULT ''", "file_path TEXT NOT NULL DEFAULT ''", "points_spent INTEGER NOT NULL DEFAULT 0",
                "executor_type TEXT NOT NULL", "status TEXT NOT NULL", "input_json TEXT NOT NULL", "output_json TEXT", "progress REAL",
                "error TEXT", "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL", "cloud_result TEXT", "parent_id TEXT NULL",
                "task_role TEXT NOT NULL DEFAULT 'executable_root'"}},
        {"models", {"id TEXT PRIMARY KEY", "status TEXT NOT NULL", "version TEXT", "installed_path TEXT", "updated_at INTEGER NOT NULL"}},
        {"preparation_jobs",
            {"product_type TEXT PRIMARY KEY", "running INTEGER NOT NULL", "phase TEXT NOT NULL", "current_item TEXT",
                "completed_steps INTEGER NOT NULL", "total_steps INTEGER NOT NULL", "downloaded_bytes INTEGER NOT NULL",
                "total_bytes INTEGER", "cancellable INTEGER NOT NULL", "message TEXT NOT NULL", "logs_json TEXT NOT NULL", "error TEXT",
                "updated_at INTEGER NOT NULL", "run_id TEXT NOT NULL DEFAULT 'legacy-run'"}},
        {"preparation_job_runs",
            {"run_id TEXT PRIMARY KEY", "product_type TEXT NOT NULL", "running INTEGER NOT NULL", "phase TEXT NOT NULL",
                "message TEXT NOT NULL", "logs_json TEXT NOT NULL", "error TEXT", "completed_steps INTEGER NOT NULL",
                "total_steps INTEGER NOT NULL", "downloaded_bytes INTEGER NOT NULL", "total_bytes INTEGER", "updated_at INTEGER NOT NULL"}},
        {"system_settings", {"key TEXT PRIMARY KEY", "value TEXT NOT NULL"}},
        {"product_library",
            {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "selling_points TEXT NOT NULL DEFAULT ''",
                "base_image_path TEXT NOT NULL DEFAULT ''", "product_dir_path TEXT NOT NULL DEFAULT ''", "created_at INTEGER NOT NULL",
                "updated_at INTEGER NOT NULL"}},
        {"product_workspace_snapshots", {"product_id TEXT PRIMARY KEY", "snapshot_json TEXT NOT NULL", "updated_at INTEGER NOT NULL"}},
        {"model_library",
            {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "status TEXT NOT NULL", "form_input_json TEXT NOT NULL",
                "image_path TEXT NOT NULL DEFAULT ''", "last_task_id TEXT NOT NULL DEFAULT ''", "error_message TEXT",
                "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL"}},
        {"scene_library",
            {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "status TEXT NOT NULL", "form_input_json TEXT NOT NULL",
                "image_path TEXT NOT NULL DEFAULT ''", "last_task_id TEXT NOT NULL DEFAULT ''", "error_message TEXT",
                "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL"}},
        {"workflow_automation_tasks",
            {"id TEXT PRIMARY KEY", "batch_id TEXT NOT NULL", "source_image_path TEXT NOT NULL", "product_id TEXT NOT NULL DEFAULT ''",
                "status TEXT NOT NULL", "config_json TEXT NOT NULL", "nodes_state_json TEXT NOT NULL",
                "executed_nodes INTEGER NOT NULL DEFAULT 0", "failed_nodes INTEGER NOT NULL DEFAULT 0", "error_message TEXT",
                "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL", "product_name TEXT NOT NULL DEFAULT ''",
                "product_base_image_path TEXT NOT NULL DEFAULT ''"}},
        {"product_tags",
            {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "sort_order INTEGER NOT NULL DEFAULT 0", "created_at INTEGER NOT NULL"}},
        {"product_tag_assignments",
            {"product_id TEXT NOT NULL", "tag_id TEXT NOT NULL", "created_at INTEGER NOT NULL", "PRIMARY KEY (product_id, tag_id)"}},
        {"asset_library_tags",
            {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "sort_order INTEGER NOT NULL DEFAULT 0", "created_at INTEGER NOT NULL"}},
        {"asset_library_tag_assignments",
            {"asset_id TEXT NOT NULL", "tag_id TEXT NOT NULL", "created_at INTEGER NOT NULL", "PRIMARY KEY (asset_id, tag_id)"}},
        {"asset_library",
            {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "media_type TEXT NOT NULL", "file_path TEXT NOT NULL",
                "prompt_status TEXT NOT NULL", "reuse_prompt TEXT NOT NULL DEFAULT ''", "prompt_error TEXT", "created_at INTEGER NOT NULL",
                "updated_at INTEGER NOT NULL"}},
    };
    return tables;
}

// Serves both as an expected entry and as the result of actual_index, so the two can be compared
// field by field.
struct IndexShape {
    std::string name;
    std::string table;
    // True for just the two tag name indexes, which are what make a repeated tag name fail.
    bool unique;
    // Key columns, " DESC" appended where descending.
    std::vector<std::string> keys;
};

// In creation order: the batches first, then the three the migrations create.
std::vector<IndexShape> const& expected_indexes()
{
    // Each entry gives name, table, uniqueness and keys. The position matters too, because the
    // names are compared as an ordered list.
    static std::vector<IndexShape> const indexes {
        {"idx_tasks_status", "tasks", false, {"status"}},
        {"idx_tasks_created_at", "tasks", false, {"created_at DESC"}},
        {"idx_product_library_created_at", "product_library", false, {"created_at DESC"}},
        {"idx_product_workspace_snapshots_updated_at", "product_workspace_snapshots", false, {"updated_at DESC"}},
        {"idx_model_library_created_at", "model_library", false, {"created_at DESC"}},
        {"idx_model_library_last_task_id", "model_library", false, {"last_task_id"}},
        {"idx_scene_library_created_at", "scene_library", false, {"created_at DESC"}},
        {"idx_scene_library_last_task_id", "scene_library", false, {"last_task_id"}},
        {"idx_workflow_automation_tasks_batch_id", "workflow_automation_tasks", false, {"batch_id"}},
        {"idx_workflow_automation_tasks_status_created", "workflow_automation_tasks", false, {"status", "created_at"}},
        {"idx_product_tags_name", "product_tags", true, {"name"}},
        {"idx_product_tag_assignments_tag_id", "product_tag_assignments", false, {"tag_id"}},
        {"idx_product_tag_assignments_product_id", "product_tag_assignments", false, {"product_id"}},
        {"idx_asset_library_tags_name", "asset_library_tags", true, {"name"}},
        {"idx_asset_library_tag_assignments_tag_id", "asset_library_tag_assignments", false, {"tag_id"}},
        {"idx_asset_library_tag_assignments_asset_id", "asset_library_tag_assignments", false, {"asset_id"}},
        {"idx_asset_library_created_at", "asset_library", false, {"created_at DESC"}},
        {"idx_asset_library_prompt_status", "asset_library", false, {"prompt_status"}},
        {"idx_preparation_job_runs_product_type_updated_at", "preparation_job_runs", false, {"product_type", "updated_at DESC"}},
        {"idx_tasks_parent_id", "tasks", false, {"parent_id"}},
        {"idx_tasks_parent_id_status", "tasks", false, {"parent_id", "status"}},
    };
    return indexes;
}

// Gathers an index from three places: sqlite_master gives its table, index_list of that table
// gives uniqueness, and index_xinfo gives the keys. The index must exist, since the first lookup
// takes the value without checking for an error.
IndexShape actual_index(Connection& connection, std::string const& name)
{
    // Uniqueness starts as false and is changed only if the index turns up in its table's list.
    IndexShape shape {name, {}, false, {}};
    shape.table = connection
                      .query_row("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?1", {name},
                          [](Row const& row) { return row.text(0); })
                      .value();
    auto unique = connection.for_each_row(fmt::format("PRAGMA index_list({})", shape.table), {}, [&](Row const& row) {
        if (row.text(1).value() == name)
            shape.unique = row.int64(2).value() != 0;
    });
    // EXPECT is needed here because the ASSERT macros return without a value and so can't be used
    // in a function that returns a shape.
    EXPECT_TRUE(unique.has_value());
    // Column 5 tells key columns from the auxiliary ones that SQLite stores with them, such as the
    // rowid at the end. Those are skipped, or each index would seem to have an extra key.
    auto keys = connection.for_each_row(fmt::format("PRAGMA index_xinfo({})", name), {}, [&](Row const& row) {
        if (row.int64(5).value() == 0)
            return;
        // Read only after the skip above, since the rowid entry has no column name.
        auto key = row.text(2).value();
        // Column 3 is 1 for a descending key. For idx_tasks_created_at this turns "created_at"
        // into "created_at DESC", the spelling used in the expected list.
        if (row.int64(3).value() != 0)
            key += " DESC";
        shape.keys.push_back(key);
    });
    EXPECT_TRUE(keys.has_value());
    return shape;
}

// Members are destroyed in reverse order, so the plain connection and the Database close before
// the temporary directory goes away. Keep m_root declared first.
class FreshDatabase : public ::testing::Test {
protected:
    // The Database must be opened first: it creates the file and its tables, and the plain
    // connection then sees the finished schema.
    void SetUp() override
    {
        auto database = Database::open(m_root / ".local/app.db");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so connection() is never
        // called on an empty optional.
        ASSERT_TRUE(database.has_value()) << database.error().message;
        m_database.emplace(std::move(database).value());
        m_connection.emplace(open_plain(m_root / ".local/app.db"));
    }

    // Valid only once SetUp has filled the optional.
    Connection& connection() { return *m_connection; }

    TempDir m_root;
    // Stays open for the whole test beside the plain connection. It is optional because it can be
    // built only in SetUp, from the result of the open.
    std::optional<Database> m_database;
    std::optional<Connection> m_connection;
};

TEST_F(FreshDatabase, has_the_fifteen_tables_in_batch_order)
{
    std::vector<std::string> expected;
    // Only the names are collected here; the columns are compared in the next test.
    for (auto const& shape : expected_tables())
        expected.push_back(shape.table);
    // Comparing whole vectors catches a missing table, an extra one and a changed creation order
    // alike.
    EXPECT_EQ(object_names(connection(), "table"), expected);
}

TEST_F(FreshDatabase, declares_every_column_exactly_with_migration_columns_last)
{
    // The table name is added to the message because one loop covers all tables and a bare
    // mismatch would not say which one failed.
    for (auto const& shape : expected_tables())
        EXPECT_EQ(column_definitions(connection(), shape.table), shape.definitions) << shape.table;
}

TEST_F(FreshDatabase, counts_seventeen_task_columns_and_fourteen_for_jobs_and_automation)
{
    // The 17 include parent_id and task_role. The 14 of the jobs table include run_id, and the 14
    // of the automation table include its two product columns.
    EXPECT_EQ(column_names(connection(), "tasks").size(), 17u);
    EXPECT_EQ(column_names(connection(), "preparation_jobs").size(), 14u);
    EXPECT_EQ(column_names(connection(), "workflow_automation_tasks").size(), 14u);
}

TEST_F(FreshDatabase, has_the_twenty_one_indexes_with_their_keys_and_order)
{
    std::vector<std::string> expected_names;
    for (auto const& index : expected_indexes())
        expected_names.push_back(index.name);
    // Fatal, because the loop below looks up each expected name and actual_index can't deal with
    // one that is absent.
    ASSERT_EQ(object_names(connection(), "index"), expected_names);
    // Fixes the length of the expected list itself, so adding or removing an index means changing
    // this number as well.
    EXPECT_EQ(expected_names.size(), 21u);
    for (auto const& expected : expected_indexes()) {
        auto const actual = actual_index(connection(), expected.name);
        // Each check names the index, and being non-fatal they let one run report every index that
        // differs.
        EXPECT_EQ(actual.table, expected.table) << expected.name;
        EXPECT_EQ(actual.unique, expected.unique) << expected.name;
        EXPECT_EQ(actual.keys, expected.keys) << expected.name;
    }
}

TEST_F(FreshDatabase, declares_no_foreign_key_check_or_trigger)
{
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
    // This searches the stored SQL text, and LIKE ignores ASCII case. A table or column whose name
    // merely contains "check" or "references" would therefore be counted too.
    EXPECT_EQ(query_int(connection(),
                  "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%REFERENCES%' "
                  "OR sql LIKE '%CHECK%'"),
        0);
}

TEST_F(FreshDatabase, seeds_the_two_settings)
{
    EXPECT_EQ(query_text(connection(), "SELECT value FROM system_settings WHERE key = 'scheduler.max_concurrency'"), "5");
    EXPECT_EQ(query_text(connection(), "SELECT value FROM system_settings WHERE key = 'cloud.materialize_max_parallel'"), "8");
    // The total makes sure that there is no third seed beside the two checked above.
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM system_settings"), 2);
}

TEST_F(FreshDatabase, keeps_models_empty) { EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM models"), 0); }

// WAL, which the file keeps, lets reads go on beside a write transaction.
TEST_F(FreshDatabase, journal_is_wal_and_foreign_keys_stay_off)
{
    EXPECT_EQ(query_text(connection(), "PRAGMA journal_mode"), "wal");
    // Unlike the journal mode, foreign_keys belongs to a connection and is not stored in the file,
    // so this reads the setting of the plain connection.
    EXPECT_EQ(query_int(connection(), "PRAGMA foreign_keys"), 0);
}

TEST_F(FreshDatabase, refuses_a_second_tag_of_the_same_name_per_table)
{
    ASSERT_TRUE(is_ok(connection().execute("INSERT INTO product_tags (id, name, created_at) VALUES ('t1', '夏季', 1)")));
    // The id differs from the first row's, so the name is the only value that can collide.
    auto duplicate = connection().execute("INSERT INTO product_tags (id, name, created_at) VALUES ('t2', '夏季', 2)");
    ASSERT_FALSE(duplicate.has_value());
    // SQLite names the table and column in its message, which shows that the unique name index
    // refused the row and not the primary key.
    EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: product_tags.name");

    // The same name may exist once in the other tag table.
    ASSERT_TRUE(is_ok(connection().execute("INSERT INTO asset_library_tags (id, name, created_at) VALUES ('t1', '夏季', 1)")));
    // Each tag table has its own unique index: the first insert of this name passed although
    // product_tags holds it, and only the repeat within this table fails.
    auto asset_duplicate = connection().execute("INSERT INTO asset_library_tags (id, name, created_at) VALUES ('t2', '夏季', 2)");
    ASSERT_FALSE(asset_duplicate.has_value());
    EXPECT_EQ(asset_duplicate.error().message, "UNIQUE constraint failed: asset_library_tags.name");
}

TEST_F(FreshDatabase, deleting_rows_never_cascades)
{
    ASSERT_TRUE(is_ok(connection().execute("INSERT INTO product_tags (id, name, created_at) VALUES ('t1', 'a', 1)")));
    // No product 'p1' exists in product_library, yet the row is accepted, because the assignment
    // table declares no reference to it.
    ASSERT_TRUE(is_ok(connection().execute("INSERT INTO product_tag_assignments (product_id, tag_id, created_at) VALUES ('p1', 't1', 1)")));
    ASSERT_TRUE(is_ok(connection().execute("DELETE FROM product_tags")));
    // The assignment outlives its tag 't1', so code that deletes a tag has to remove the
    // assignments itself if they should go too.
    EXPECT_EQ(query_int(connection(), "SELECT COUNT(*) FROM product_tag_assignments"), 1);
}

} // namespace
} // namespace velmora::infra::db
