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

// Creates `system_settings` if missing and inserts the two seeds, which
// INSERT OR IGNORE never lets overwrite a stored value.
std::string const& system_settings_script();

inline constexpr std::string_view kSeedSchedulerMaxConcurrency
    = "INSERT OR IGNORE INTO system_settings (key, value) VALUES ('scheduler.max_concurrency', '5');";
inline constexpr std::string_view kSeedCloudMaterializeMaxParallel
    = "INSERT OR IGNORE INTO system_settings (key, value) VALUES ('cloud.materialize_max_parallel', '8');";

} // namespace velmora::infra::db::schema
