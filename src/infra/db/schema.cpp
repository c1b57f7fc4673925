/*
 * Holds the table and index definitions as SQL text and joins them into the scripts that `batches`
 * returns. The constants are fixed pieces; the product library and settings scripts are put
 * together with fmt, and the settings script is both part of the first batch and available alone.
 * The scripts are built on first use and then shared by reference. Since each CREATE is
 * conditional, a column edited here reaches only databases that lack the table; stored ones need a
 * migration as well.
 */
#include "infra/db/schema.h"

#include <fmt/format.h>

namespace velmora::infra::db::schema {

// The inner parentheses belong to the text: the raw string's own delimiters are the outer pair.
// The value therefore starts with "(" and ends with ")" and can directly follow any table name.
std::string_view const kProductLibraryColumns = R"((
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    selling_points TEXT NOT NULL DEFAULT '',
    base_image_path TEXT NOT NULL DEFAULT '',
    product_dir_path TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
))";

namespace {

// The migrations append parent_id and task_role to `tasks` and run_id to
// `preparation_jobs`, and create the indexes idx_tasks_parent_id,
// idx_tasks_parent_id_status and idx_preparation_job_runs_product_type_updated_at.
constexpr std::string_view kCreateTasksModelsAndPreparationJobs = R"(
CREATE TABLE IF NOT EXISTS tasks (
    id TEXT PRIMARY KEY,
    product_type TEXT NOT NULL,
    product_version TEXT NOT NULL DEFAULT 'unknown',
    product_name TEXT NOT NULL DEFAULT '',
    file_path TEXT NOT NULL DEFAULT '',
    points_spent INTEGER NOT NULL DEFAULT 0,
    executor_type TEXT NOT NULL,
    status TEXT NOT NULL,
    input_json TEXT NOT NULL,
    output_json TEXT,
    progress REAL,
    error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    cloud_result TEXT
);
CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks(status);
CREATE INDEX IF NOT EXISTS idx_tasks_created_at ON tasks(created_at DESC);

CREATE TABLE IF NOT EXISTS models (
    id TEXT PRIMARY KEY,
    status TEXT NOT NULL,
    version TEXT,
    installed_path TEXT,
    updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS preparation_jobs (
    product_type TEXT PRIMARY KEY,
    running INTEGER NOT NULL,
    phase TEXT NOT NULL,
    current_item TEXT,
    completed_steps INTEGER NOT NULL,
    total_steps INTEGER NOT NULL,
    downloaded_bytes INTEGER NOT NULL,
    total_bytes INTEGER,
    cancellable INTEGER NOT NULL,
    message TEXT NOT NULL,
    logs_json TEXT NOT NULL,
    error TEXT,
    updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS preparation_job_runs (
    run_id TEXT PRIMARY KEY,
    product_type TEXT NOT NULL,
    running INTEGER NOT NULL,
    phase TEXT NOT NULL,
    message TEXT NOT NULL,
    logs_json TEXT NOT NULL,
    error TEXT,
    completed_steps INTEGER NOT NULL,
    total_steps INTEGER NOT NULL,
    downloaded_bytes INTEGER NOT NULL,
    total_bytes INTEGER,
    updated_at INTEGER NOT NULL
);
)";

// The primary key on `key` is what lets the INSERT OR IGNORE seeds skip a setting that exists: a
// stored 'scheduler.max_concurrency' of '3' stays '3' and does not become '5'. Values are text,
// numbers included.
constexpr std::string_view kCreateSystemSettings = R"(
CREATE TABLE IF NOT EXISTS system_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)";

// `ProductWorkspaceSnapshotRepository::upsert` names `product_id` as its conflict target, which
// SQLite accepts only while that column is a primary key or otherwise unique.
constexpr std::string_view kCreateProductWorkspaceSnapshots = R"(
CREATE TABLE IF NOT EXISTS product_workspace_snapshots (
    product_id TEXT PRIMARY KEY,
    snapshot_json TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_product_workspace_snapshots_updated_at ON product_workspace_snapshots(updated_at DESC);
)";

// `last_task_id` is '' rather than NULL when not given, and its index is not unique, so many rows
// may share that value. `status` has neither a default nor a CHECK: an insert must supply it, and
// the table accepts any text.
constexpr std::string_view kCreateModelLibrary = R"(
CREATE TABLE IF NOT EXISTS model_library (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    status TEXT NOT NULL,
    form_input_json TEXT NOT NULL,
    image_path TEXT NOT NULL DEFAULT '',
    last_task_id TEXT NOT NULL DEFAULT '',
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_model_library_created_at ON model_library(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_model_library_last_task_id ON model_library(last_task_id);
)";

// The same columns as `model_library`, written out separately, so a change to one does not reach
// the other. The index names must differ, because they are unique across the database and IF NOT
// EXISTS would silently skip a name already taken.
constexpr std::string_view kCreateSceneLibrary = R"(
CREATE TABLE IF NOT EXISTS scene_library (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    status TEXT NOT NULL,
    form_input_json TEXT NOT NULL,
    image_path TEXT NOT NULL DEFAULT '',
    last_task_id TEXT NOT NULL DEFAULT '',
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_scene_library_created_at ON scene_library(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_scene_library_last_task_id ON scene_library(last_task_id);
)";

// product_name and product_base_image_path come from the migrations.
constexpr std::string_view kCreateWorkflowAutomationTasks = R"(
CREATE TABLE IF NOT EXISTS workflow_automation_tasks (
    id TEXT PRIMARY KEY,
    batch_id TEXT NOT NULL,
    source_image_path TEXT NOT NULL,
    product_id TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL,
    config_json TEXT NOT NULL,
    nodes_state_json TEXT NOT NULL,
    executed_nodes INTEGER NOT NULL DEFAULT 0,
    failed_nodes INTEGER NOT NULL DEFAULT 0,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_workflow_automation_tasks_batch_id ON workflow_automation_tasks(batch_id);
CREATE INDEX IF NOT EXISTS idx_workflow_automation_tasks_status_created ON workflow_automation_tasks(status, created_at ASC);
)";

// Tag names are unique by exact bytes, so 'Red' and 'red' are two tags. The paired primary key
// lets a product carry a tag once at most. It begins with `product_id`, so a search by tag alone
// needs the index on `tag_id`. No foreign keys are declared: deleting a tag here does not delete
// its assignments.
constexpr std::string_view kCreateProductTags = R"(
CREATE TABLE IF NOT EXISTS product_tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_product_tags_name ON product_tags(name);

CREATE TABLE IF NOT EXISTS product_tag_assignments (
    product_id TEXT NOT NULL,
    tag_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (product_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_product_tag_assignments_tag_id ON product_tag_assignments(tag_id);
CREATE INDEX IF NOT EXISTS idx_product_tag_assignments_product_id ON product_tag_assignments(product_id);
)";

// The same shape as the product tags but in tables of its own, so one name may exist in both sets.
// The assignments can be created before `asset_library` because they declare no reference to it.
constexpr std::string_view kCreateAssetLibraryAndTags = R"(
CREATE TABLE IF NOT EXISTS asset_library_tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_asset_library_tags_name ON asset_library_tags(name);

CREATE TABLE IF NOT EXISTS asset_library_tag_assignments (
    asset_id TEXT NOT NULL,
    tag_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (asset_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_asset_library_tag_assignments_tag_id ON asset_library_tag_assignments(tag_id);
CREATE INDEX IF NOT EXISTS idx_asset_library_tag_assignments_asset_id ON asset_library_tag_assignments(asset_id);

CREATE TABLE IF NOT EXISTS asset_library (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    media_type TEXT NOT NULL,
    file_path TEXT NOT NULL,
    prompt_status TEXT NOT NULL,
    reuse_prompt TEXT NOT NULL DEFAULT '',
    prompt_error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_asset_library_created_at ON asset_library(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_asset_library_prompt_status ON asset_library(prompt_status);
)";

// The index statement comes after the table because CREATE INDEX fails on a missing table. The
// column list already brings its parentheses, so the format string adds none.
std::string create_product_library_script()
{
    return fmt::format(
        "\nCREATE TABLE IF NOT EXISTS product_library {};\n{}\n", kProductLibraryColumns, kCreateProductLibraryCreatedAtIndex);
}

} // namespace

// The table comes first, as the seeds insert into it.
std::string const& system_settings_script()
{
    // A local static is initialised once, even when threads arrive together, so the returned
    // reference stays valid until the program's statics are destroyed.
    static std::string const script
        = fmt::format("{}{}\n{}\n", kCreateSystemSettings, kSeedSchedulerMaxConcurrency, kSeedCloudMaterializeMaxParallel);
    return script;
}

std::array<std::string, 8> const& batches()
{
    // The position in this list is the order of the batches. The size is part of the type, here
    // and in the header: a ninth script does not compile until both say 9, while a removed one
    // would leave an empty string at the end.
    static std::array<std::string, 8> const all {
        fmt::format("{}{}", kCreateTasksModelsAndPreparationJobs, system_settings_script()),
        create_product_library_script(),
        std::string(kCreateProductWorkspaceSnapshots),
        std::string(kCreateModelLibrary),
        std::string(kCreateSceneLibrary),
        std::string(kCreateWorkflowAutomationTasks),
        std::string(kCreateProductTags),
        std::string(kCreateAssetLibraryAndTags),
    };
    return all;
}

} // namespace velmora::infra::db::schema
