#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora::infra::db::schema {

// The eight batches that create every table and index of the application,
// in the order `Database::open` runs them: tasks, models and preparation jobs
// (ending with the settings table and its two seeds), the product library,
// workspace snapshots, the model library, the scene library, workflow
// automation tasks, product tags, and the asset library with its tags. Each is
// one multi-statement script of conditional CREATEs, harmless on a database
// that already holds its objects. No other code issues DDL except the
// migrations.
std::array<std::string, 8> const& batches();

// The column list of `product_library`, shared by its batch and the rebuild
// of a legacy table by the migrations.
extern std::string_view const kProductLibraryColumns;
inline constexpr std::string_view kCreateProductLibraryCreatedAtIndex
    = "CREATE INDEX IF NOT EXISTS idx_product_library_created_at ON product_library(created_at DESC);";

// Created by the migrations after `idx_tasks_parent_id`, also in stored
// databases that predate it.
inline constexpr std::string_view kCreateTasksParentIdStatusIndex
    = "CREATE INDEX IF NOT EXISTS idx_tasks_parent_id_status ON tasks(parent_id, status)";

// Roots per status, kept by triggers on `tasks` in the writer's own
// transaction, so that the summary counts read a few rows instead of every
// task. Created (and filled from the stored tasks) by the migrations.
inline constexpr std::string_view kCreateTaskRootCounts = R"(
CREATE TABLE IF NOT EXISTS task_root_counts (status TEXT PRIMARY KEY, count INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS task_root_counts_insert AFTER INSERT ON tasks WHEN NEW.parent_id IS NULL
BEGIN
    INSERT INTO task_root_counts (status, count) VALUES (NEW.status, 1) ON CONFLICT (status) DO UPDATE SET count = count + 1;
END;
CREATE TRIGGER IF NOT EXISTS task_root_counts_delete AFTER DELETE ON tasks WHEN OLD.parent_id IS NULL
BEGIN
    UPDATE task_root_counts SET count = count - 1 WHERE status = OLD.status;
END;
CREATE TRIGGER IF NOT EXISTS task_root_counts_update AFTER UPDATE OF status, parent_id ON tasks
WHEN OLD.status IS NOT NEW.status OR (OLD.parent_id IS NULL) != (NEW.parent_id IS NULL)
BEGIN
    UPDATE task_root_counts SET count = count - 1 WHERE OLD.parent_id IS NULL AND status = OLD.status;
    INSERT INTO task_root_counts (status, count) SELECT NEW.status, 1 WHERE NEW.parent_id IS NULL
        ON CONFLICT (status) DO UPDATE SET count = count + 1;
END;
)";

// Creates `system_settings` if missing and inserts the two seeds, which
// INSERT OR IGNORE never lets overwrite a stored value.
std::string const& system_settings_script();

inline constexpr std::string_view kSeedSchedulerMaxConcurrency
    = "INSERT OR IGNORE INTO system_settings (key, value) VALUES ('scheduler.max_concurrency', '5');";
inline constexpr std::string_view kSeedCloudMaterializeMaxParallel
    = "INSERT OR IGNORE INTO system_settings (key, value) VALUES ('cloud.materialize_max_parallel', '8');";

} // namespace velmora::infra::db::schema
