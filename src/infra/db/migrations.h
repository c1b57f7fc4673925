#pragma once

// The idempotent schema migrations that run at every open, after the eight
// batches of schema.h. There is no schema version: each step decides from the
// table's current columns, so on a current database every step does nothing.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace velmora::infra::db {
class Connection;
}

namespace velmora::infra::db::migrations {

// Info records of the target app_log::kTargetDb.
inline constexpr std::string_view kLogAddedParentIdColumn = "database: added column tasks.parent_id";
inline constexpr std::string_view kLogAddedTaskRoleColumn = "database: added column tasks.task_role";
inline constexpr std::string_view kLogAddedMissingCloudResultColumn = "database: added missing column tasks.cloud_result";

// The column names of `table` in table order (PRAGMA table_info); empty when
// the table does not exist.
[[nodiscard]] core::AppResult<std::vector<std::string>> table_columns(Connection& connection, std::string_view table);

// Steps 1 to 7, in the order `run_all` applies them.
[[nodiscard]] core::AppResult<void> ensure_workflow_automation_product_name_column(Connection& connection);
[[nodiscard]] core::AppResult<void> ensure_workflow_automation_product_base_image_path_column(Connection& connection);
[[nodiscard]] core::AppResult<void> ensure_product_library_schema(Connection& connection);
[[nodiscard]] core::AppResult<void> ensure_compatibility_columns(Connection& connection);
[[nodiscard]] core::AppResult<void> ensure_cloud_result_column(Connection& connection);
[[nodiscard]] core::AppResult<void> ensure_system_settings(Connection& connection);
[[nodiscard]] core::AppResult<void> cleanup_deprecated_product_cache_tables(Connection& connection);

// Runs steps 1 to 7 and stops at the first error. Step 8 (the reset of
// interrupted automation rows) needs the shared handle and is run by
// `Database::open`.
[[nodiscard]] core::AppResult<void> run_all(Connection& connection);

} // namespace velmora::infra::db::migrations
