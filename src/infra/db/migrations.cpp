/*
 * Brings an older database up to the current table layout by inspecting which columns exist and
 * then renaming, adding or rebuilding what differs. table_columns supplies the column names on
 * which most steps base their decision, and run_all applies the steps in order and returns at the
 * first error. Because each step looks at the database afresh, a run that stopped midway can be
 * started again from the top. Inside ensure_compatibility_columns the order matters: renames and
 * added columns come before the indexes that use them.
 */
#include "infra/db/migrations.h"

#include <algorithm>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "infra/db/schema.h"
#include "infra/db/sqlite.h"

namespace velmora::infra::db::migrations {

using core::AppResult;

namespace {

bool contains(std::vector<std::string> const& columns, std::string_view name) { return std::ranges::find(columns, name) != columns.end(); }

// The '[]' default is an empty JSON array, which read_logs of the preparation repository accepts
// as no log lines. IF NOT EXISTS leaves an older table as it is, so the column checks that follow
// are still needed.
constexpr std::string_view kCreatePreparationJobRunsWithLogsDefault = R"(
CREATE TABLE IF NOT EXISTS preparation_job_runs (
    run_id TEXT PRIMARY KEY,
    product_type TEXT NOT NULL,
    running INTEGER NOT NULL,
    phase TEXT NOT NULL,
    message TEXT NOT NULL,
    logs_json TEXT NOT NULL DEFAULT '[]',
    error TEXT,
    completed_steps INTEGER NOT NULL,
    total_steps INTEGER NOT NULL,
    downloaded_bytes INTEGER NOT NULL,
    total_bytes INTEGER,
    updated_at INTEGER NOT NULL
);
)";

// Dropping these tables discards their rows for good; IF EXISTS lets the script run again on later
// opens.
constexpr std::string_view kCleanupDeprecatedTables = R"(
DROP TABLE IF EXISTS task_catalog_entries;
DROP TABLE IF EXISTS task_package_entries;
DROP TABLE IF EXISTS runtime_env_configs;
)";

} // namespace

AppResult<std::vector<std::string>> table_columns(Connection& connection, std::string_view table)
{
    return connection.query_rows(fmt::format("PRAGMA table_info({})", table), {}, [](Row const& row) { return row.text(1); });
}

AppResult<void> ensure_workflow_automation_product_name_column(Connection& connection)
{
    auto columns = TRY(table_columns(connection, "workflow_automation_tasks"));
    // SQLite adds a NOT NULL column only with a non-null default, which existing rows then show.
    // The table must already exist: for a missing one the list is empty and the ALTER fails.
    if (!contains(columns, "product_name"))
        TRY(connection.execute("ALTER TABLE workflow_automation_tasks ADD COLUMN product_name TEXT NOT NULL DEFAULT ''"));
    return {};
}

AppResult<void> ensure_workflow_automation_product_base_image_path_column(Connection& connection)
{
    auto columns = TRY(table_columns(connection, "workflow_automation_tasks"));
    if (!contains(columns, "product_base_image_path"))
        TRY(connection.execute("ALTER TABLE workflow_automation_tasks ADD COLUMN product_base_image_path TEXT NOT NULL DEFAULT ''"));
    return {};
}

AppResult<void> ensure_product_library_schema(Connection& connection)
{
    auto columns = TRY(table_columns(connection, "product_library"));
    // platform_id marks the old layout. A missing table also gives no such column, so that case
    // returns without any work too.
    if (!contains(columns, "platform_id"))
        return {};
    // One script under a savepoint, so that a failure leaves it open and the
    // enclosing transaction (or closing the connection) rolls it back: the
    // file keeps its old table.
    auto const script
        = fmt::format("SAVEPOINT product_library_rebuild;\n"
                      "CREATE TABLE IF NOT EXISTS product_library_new {};\n"
                      "INSERT INTO product_library_new (id, name, selling_points, base_image_path, product_dir_path, created_at, "
                      "updated_at)\n"
                      "SELECT id, name, selling_points, base_image_path, product_dir_path, created_at, updated_at FROM "
                      "product_library;\n"
                      "DROP TABLE product_library;\n"
                      "ALTER TABLE product_library_new RENAME TO product_library;\n"
                      "{}\n"
                      "RELEASE product_library_rebuild;\n",
            schema::kProductLibraryColumns, schema::kCreateProductLibraryCreatedAtIndex);
    // The rows are copied before the old table is dropped, and only the listed columns survive, so
    // platform_id and its values are lost. The index is created after the rename because dropping
    // a table also drops its indexes. A column added to the product table later must also be
    // considered in this copy list.
    return connection.exec(script);
}

AppResult<void> ensure_compatibility_columns(Connection& connection)
{
    // 1. Old names of the product columns of `tasks`.
    auto task_columns = TRY(table_columns(connection, "tasks"));
    // Testing for the new name as well avoids a rename onto a column that already exists. A rename
    // keeps the stored values, which adding a new column would not.
    if (contains(task_columns, "type") && !contains(task_columns, "product_type"))
        TRY(connection.execute("ALTER TABLE tasks RENAME COLUMN type TO product_type"));
    // There are three cases: only definition_version exists and is renamed; neither exists and
    // product_version is added as 'unknown'; product_version exists and nothing happens.
    if (contains(task_columns, "definition_version") && !contains(task_columns, "product_version"))
        TRY(connection.execute("ALTER TABLE tasks RENAME COLUMN definition_version TO product_version"));
    else if (!contains(task_columns, "product_version"))
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN product_version TEXT NOT NULL DEFAULT 'unknown'"));

    // 2. Descriptive columns of `tasks`.
    task_columns = TRY(table_columns(connection, "tasks"));
    // The list was read again after the renames, since table_columns returns a snapshot that does
    // not follow an ALTER.
    if (!contains(task_columns, "product_name"))
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN product_name TEXT NOT NULL DEFAULT ''"));
    if (!contains(task_columns, "file_path"))
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN file_path TEXT NOT NULL DEFAULT ''"));
    if (!contains(task_columns, "points_spent"))
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN points_spent INTEGER NOT NULL DEFAULT 0"));

    // 3. The cloud service's record of a task.
    task_columns = TRY(table_columns(connection, "tasks"));
    // The column is nullable and has no default, so existing tasks hold NULL here.
    if (!contains(task_columns, "cloud_result"))
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN cloud_result TEXT"));

    // 4. `preparation_jobs`: run id, old product column name. Batch 1 creates
    // the table without run_id, so every new database receives it here.
    auto const job_columns = TRY(table_columns(connection, "preparation_jobs"));
    // An empty list means the table does not exist, and altering it would fail. The rename below
    // needs no such guard, because an empty list never contains task_type.
    if (!job_columns.empty() && !contains(job_columns, "run_id"))
        TRY(connection.execute("ALTER TABLE preparation_jobs ADD COLUMN run_id TEXT NOT NULL DEFAULT 'legacy-run'"));
    if (contains(job_columns, "task_type") && !contains(job_columns, "product_type"))
        TRY(connection.execute("ALTER TABLE preparation_jobs RENAME COLUMN task_type TO product_type"));

    // 5. `preparation_job_runs`.
    TRY_VOID(connection.exec(kCreatePreparationJobRunsWithLogsDefault));

    // 6. Its old product column name, its logs, and its index.
    auto const run_columns = TRY(table_columns(connection, "preparation_job_runs"));
    // This must precede the index creation below, which names product_type and would fail on a
    // table that still has task_type.
    if (contains(run_columns, "task_type") && !contains(run_columns, "product_type"))
        TRY(connection.execute("ALTER TABLE preparation_job_runs RENAME COLUMN task_type TO product_type"));
    if (!run_columns.empty() && !contains(run_columns, "logs_json"))
        TRY(connection.execute("ALTER TABLE preparation_job_runs ADD COLUMN logs_json TEXT NOT NULL DEFAULT '[]'"));
    // Renaming a column keeps an index on it under its old name, so without this drop the table
    // would carry two indexes for the same purpose.
    TRY(connection.execute("DROP INDEX IF EXISTS idx_preparation_job_runs_task_type_updated_at"));
    TRY(connection.execute("CREATE INDEX IF NOT EXISTS idx_preparation_job_runs_product_type_updated_at ON "
                           "preparation_job_runs(product_type, updated_at DESC)"));

    // 7. Task groups.
    task_columns = TRY(table_columns(connection, "tasks"));
    // NULL means no parent, which is what existing tasks receive.
    if (!contains(task_columns, "parent_id")) {
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN parent_id TEXT NULL"));
        app_log::info(app_log::kTargetDb, "{}", kLogAddedParentIdColumn);
    }
    if (!contains(task_columns, "task_role")) {
        // Existing tasks thereby become executable roots.
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN task_role TEXT NOT NULL DEFAULT 'executable_root'"));
        app_log::info(app_log::kTargetDb, "{}", kLogAddedTaskRoleColumn);
    }
    // Both indexes are created outside the column checks, so they are restored even when the
    // columns were already there. They have to come after parent_id has been added.
    TRY(connection.execute("CREATE INDEX IF NOT EXISTS idx_tasks_parent_id ON tasks(parent_id)"));
    // Counts of children per status read this index alone, never the rows.
    TRY(connection.execute(schema::kCreateTasksParentIdStatusIndex));
    return {};
}

AppResult<void> ensure_cloud_result_column(Connection& connection)
{
    auto const count = TRY(connection.query_row(
        "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'cloud_result'", {}, [](Row const& row) { return row.int64(0); }));
    if (count <= 0) {
        TRY(connection.execute("ALTER TABLE tasks ADD COLUMN cloud_result TEXT"));
        app_log::info(app_log::kTargetDb, "{}", kLogAddedMissingCloudResultColumn);
    }
    return {};
}

AppResult<void> ensure_system_settings(Connection& connection) { return connection.exec(schema::system_settings_script()); }

AppResult<void> cleanup_deprecated_product_cache_tables(Connection& connection) { return connection.exec(kCleanupDeprecatedTables); }

// Each step that fails returns its error at once, so later steps never run against a layout that
// an earlier one could not establish.
AppResult<void> run_all(Connection& connection)
{
    TRY_VOID(ensure_workflow_automation_product_name_column(connection));
    TRY_VOID(ensure_workflow_automation_product_base_image_path_column(connection));
    TRY_VOID(ensure_product_library_schema(connection));
    TRY_VOID(ensure_compatibility_columns(connection));
    TRY_VOID(ensure_cloud_result_column(connection));
    TRY_VOID(ensure_system_settings(connection));
    TRY_VOID(cleanup_deprecated_product_cache_tables(connection));
    return {};
}

} // namespace velmora::infra::db::migrations
