#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/error.h"
#include "core/tasks/scheduler.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "infra/background/job_group.h"
#include "infra/config/app_config.h"
#include "infra/db/library_reconciliation_repository.h"
#include "products/product_manager.h"

// The worker threads that take queued ids and run their tasks.
namespace velmora::core::scheduler_worker {

inline constexpr std::string_view kTargetScheduler = "velmora_ai_lib::core::scheduler";
inline constexpr std::string_view kWorkerThreadName = "scheduler-worker-{}";
inline constexpr std::string_view kFailedToSpawnWorker = "failed to spawn scheduler worker";
inline constexpr std::string_view kLogInitFailed = "scheduler worker {} failed to initialize executor: {}";
inline constexpr std::string_view kLogStopped = "scheduler worker {} stopped: {}";
inline constexpr std::string_view kQueueClosed = "scheduler queue closed: receiving on a closed channel";
inline constexpr std::string_view kLogLoadFailed = "scheduler worker {}: failed to load task {}: {}";
inline constexpr std::string_view kLogNotFound = "scheduler worker {}: task {} not found";
inline constexpr std::string_view kLogSkipped = "scheduler worker {} skipped task {} because status is {}";
inline constexpr std::string_view kLogAlreadyRunning = "scheduler worker {} skipped task {} because another worker runs it";
inline constexpr std::string_view kLogStarted = "scheduler worker {} started task {}";
inline constexpr std::string_view kLogSubmitted = "scheduler worker {} submitted async cloud task {} and released the worker";
inline constexpr std::string_view kLogFailFailed = "scheduler worker {}: failed to mark task {} as failed: {}";
inline constexpr std::string_view kLogCancelFailed = "scheduler worker {}: failed to mark task {} as canceled: {}";
inline constexpr std::string_view kLogCompleteFailed = "scheduler worker {}: failed to complete task {}: {}";
inline constexpr std::string_view kLogLeftForNextStart = "scheduler worker {} left task {} to the next start: {}";
inline constexpr std::string_view kLogResumeFailed = "failed to resume incomplete tasks: {}";

struct WorkerContext {
    infra::config::AppConfig config;
    products::ProductManager catalog;
    TaskService tasks;
    TaskTokenStore tokens;
    infra::db::LibraryReconciliationRepository libraries;
};

// Starts `count` workers on the scheduler's queue, in `workers`. A worker
// ends when the queue is closed and drained or at the group's stop request,
// which leaves the queued ids, and a task whose run fails meanwhile, unfinished
// in the database for the next start.
[[nodiscard]] AppResult<void> spawn_workers(
    infra::background::JobGroup const& workers, Scheduler const& scheduler, std::size_t count, WorkerContext const& context);

} // namespace velmora::core::scheduler_worker
