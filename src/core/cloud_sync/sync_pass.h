#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/task.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "infra/background/job_group.h"
#include "infra/config/app_config.h"
#include "infra/db/library_reconciliation_repository.h"
#include "infra/db/settings_repository.h"
#include "products/product_manager.h"

// Keeps unfinished cloud tasks in step with the service: one query per
// access token, then progress, failure with refund, or materialisation and
// completion of each task.
namespace velmora::core::cloud_sync {

inline constexpr std::string_view kTargetCloudSync = "velmora_ai_lib::core::cloud_sync";
inline constexpr std::string_view kLocalTaskNotFound = "local task not found while syncing cloud task: {}";
inline constexpr std::string_view kMaterializePoolFailed = "cloud materialize thread pool: {}";
inline constexpr std::string_view kMaterializeThreadName = "cloud-mat-{}";
inline constexpr std::string_view kWarnSyncFailed = "cloud task sync failed: {}";
inline constexpr std::string_view kWarnGroupFailed = "cloud task query failed for one access token (skipped this pass): {}";
inline constexpr std::string_view kWarnEarlyResult = "early cloud_result persist failed for {}: {}";
inline constexpr std::string_view kWarnMaterializeFailed = "cloud artifact materialize failed for local task {} (cloud {}): {}";
inline constexpr std::string_view kWarnRefundAfterMaterialize = "refund after materialize failure for {}: {}";
inline constexpr std::string_view kWarnFailAfterMaterialize = "fail_task after materialize failure for {}: {}";
inline constexpr std::string_view kWarnCompleteFailed = "cloud task complete_task failed for {}: {}";
inline constexpr std::string_view kWarnBatchErrors = "cloud sync batch had errors (will retry next cycle): {}";
inline constexpr std::string_view kWarnSnapshotReconcile = "workspace snapshot reconcile failed for {}: {}";
inline constexpr std::string_view kCloudTaskFailed = "cloud task failed";

struct SyncServices {
    infra::config::AppConfig config;
    products::ProductManager catalog;
    TaskService tasks;
    TaskTokenStore tokens;
    infra::db::SettingsRepository settings;
    infra::db::LibraryReconciliationRepository libraries;
};

// A pass over every unfinished cloud task.
[[nodiscard]] AppResult<void> run_cloud_sync_pass(SyncServices const& services);
// A pass over those of the given tasks a page shows that run at a provider.
[[nodiscard]] AppResult<void> run_cloud_sync_page_pass(SyncServices const& services, std::vector<std::string> const& task_ids);

// The passes above, then the root tasks.
[[nodiscard]] AppResult<std::vector<Task>> sync_cloud_tasks(SyncServices const& services);
[[nodiscard]] AppResult<std::vector<Task>> sync_cloud_tasks_for_page_local_ids(
    SyncServices const& services, std::vector<std::string> const& task_ids);
// The pass proper. A token group whose query fails is logged and skipped;
// the pass goes on and returns the first such error.
[[nodiscard]] AppResult<void> sync_cloud_tasks_with_task_list(
    SyncServices const& services, std::map<std::string, std::string> const& product_dirs, std::vector<Task> const& tasks);

// A pass at once, then one every five seconds until the stop request of
// `jobs`, on a thread of that group.
[[nodiscard]] AppResult<void> spawn_cloud_sync_monitor(infra::background::JobGroup const& jobs, SyncServices services);

} // namespace velmora::core::cloud_sync
