/*
 * Runs queued tasks on a group of threads. Each worker builds its own executors, then takes an id,
 * claims it, loads the task from the database, runs it on the local or cloud executor and stores
 * the outcome before releasing the claim. Errors of a single task are logged or stored and do not
 * end the worker. The stop token is checked between tasks and again after a failed run, so that a
 * shutdown is not recorded as a task failure.
 */
#include "core/execution/scheduler_worker.h"

#include <pthread.h>

#include <fmt/format.h>

#include "core/cloud_sync/workspace_reconcile.h"
#include "core/execution/cloud_executor.h"
#include "core/execution/comfyui_executor.h"
#include "infra/app_log.h"

namespace velmora::core::scheduler_worker {

namespace app_log = infra::app_log;
using executor::ExecutionOutcome;

namespace {

// Built once per worker and reused for all its tasks.
struct Executors {
    executor::ComfyUiExecutor local;
    executor::CloudExecutor cloud;
};

AppResult<ExecutionOutcome> run_task(Executors const& executors, TaskService const& tasks, Task const& task)
{
    if (task.executor_type == ExecutorType::Cloud)
        return executors.cloud.execute(tasks, task);
    return executors.local.execute(tasks, task);
}

// Writes the outcome to the database. A write that fails is only logged, so the worker goes on to
// the next id.
void apply_outcome(std::size_t index, WorkerContext const& context, std::string const& id, AppResult<ExecutionOutcome> const& outcome)
{
    auto const& tasks = context.tasks;
    // The parent's aggregation is updated only after the task's own status was written, since it
    // must not be computed from the old one. An error of either step reaches the log below.
    auto roll_up = [&](AppResult<void> written) -> AppResult<void> {
        TRY_VOID(written);
        return tasks.try_update_parent_aggregation(id);
    };
    if (!outcome) {
        if (auto written = roll_up(tasks.repository().fail_task(id, outcome.error().message)); !written)
            app_log::error(kTargetScheduler, fmt::runtime(kLogFailFailed), index, id, written.error().message);
        else
            cloud_sync::reconcile_generating_library_item_with_task(tasks, context.libraries, id);
        return;
    }
    switch (outcome->kind) {
    // No status is written here: the cloud task is still under way, and only the worker is free
    // again.
    case ExecutionOutcome::Kind::Submitted: app_log::info(kTargetScheduler, fmt::runtime(kLogSubmitted), index, id); return;
    case ExecutionOutcome::Kind::Canceled:
        if (auto written = roll_up(tasks.repository().update_task_status(id, TaskStatus::Canceled)); !written)
            app_log::error(kTargetScheduler, fmt::runtime(kLogCancelFailed), index, id, written.error().message);
        else
            cloud_sync::reconcile_generating_library_item_with_task(tasks, context.libraries, id);
        return;
    case ExecutionOutcome::Kind::Completed:
        if (auto written = roll_up(tasks.repository().complete_task(id, outcome->output, std::nullopt)); !written)
            app_log::error(kTargetScheduler, fmt::runtime(kLogCompleteFailed), index, id, written.error().message);
        return;
    }
}

void handle(std::size_t index, WorkerContext const& context, Executors const& executors, std::string const& id, std::stop_token const& stop)
{
    // Loaded afresh because the id may have waited in the queue while the task was canceled or
    // finished.
    auto const loaded = context.tasks.get_task(id);
    if (!loaded) {
        app_log::error(kTargetScheduler, fmt::runtime(kLogLoadFailed), index, id, loaded.error().message);
        return;
    }
    // The outer result tells of a failed load, the inner optional of an id that has no task.
    if (!*loaded) {
        app_log::error(kTargetScheduler, fmt::runtime(kLogNotFound), index, id);
        return;
    }
    auto const& task = **loaded;
    // Only these two states are skipped; a queued task that failed earlier runs again.
    if (task.status == TaskStatus::Success || task.status == TaskStatus::Canceled) {
        app_log::info(kTargetScheduler, fmt::runtime(kLogSkipped), index, id, task_status_text(task.status));
        return;
    }
    app_log::info(kTargetScheduler, fmt::runtime(kLogStarted), index, id);
    auto outcome = run_task(executors, context.tasks, task);
    // The shutdown cut the run short (the local server is stopped too): the
    // task stays unfinished, as it would in a killed process.
    if (!outcome && stop.stop_requested()) {
        app_log::info(kTargetScheduler, fmt::runtime(kLogLeftForNextStart), index, id, outcome.error().message);
        return;
    }
    // A run that succeeded is stored even if the stop came meanwhile; only errors are held back
    // above.
    apply_outcome(index, context, id, outcome);
}

void worker_loop(std::size_t index, Scheduler scheduler, WorkerContext context, std::stop_token const& stop)
{
    // A failure here ends this worker alone, before it has taken any id from the queue.
    auto local = executor::ComfyUiExecutor::create(context.config, context.catalog, stop);
    if (!local) {
        app_log::error(kTargetScheduler, fmt::runtime(kLogInitFailed), index, local.error().message);
        return;
    }
    Executors const executors {std::move(*local), executor::CloudExecutor(context.config, context.catalog, context.tokens)};
    while (auto id = scheduler.take()) {
        // The id just taken is dropped unclaimed. Its task is still unfinished in the database,
        // where the next start finds it.
        if (stop.stop_requested())
            break;
        // A second copy of an id that a worker runs now is dropped: the
        // running one writes the task's outcome.
        if (!scheduler.claim(*id)) {
            // No release on this path: the claim belongs to the worker that runs the id, and
            // releasing it here would let a third copy start.
            app_log::info(kTargetScheduler, fmt::runtime(kLogAlreadyRunning), index, *id);
            continue;
        }
        handle(index, context, executors, *id, stop);
        // Placed here so that it follows each early return in handle; an id left claimed would be
        // refused from then on.
        scheduler.release(*id);
    }
    // The application closes the queue when it stops: that end is no fault.
    if (stop.stop_requested())
        app_log::info(kTargetScheduler, fmt::runtime(kLogStopped), index, kQueueClosed);
    else
        app_log::error(kTargetScheduler, fmt::runtime(kLogStopped), index, kQueueClosed);
}

} // namespace

AppResult<void> spawn_workers(
    infra::background::JobGroup const& workers, Scheduler const& scheduler, std::size_t count, WorkerContext const& context)
{
    for (std::size_t index = 0; index < count; ++index) {
        // Scheduler and context are captured by copy, because the thread can outlive the
        // references passed to this call.
        auto started = workers.start([index, scheduler, context](std::stop_token stop) {
            // The system keeps 15 bytes of a thread's name.
            auto const name = fmt::format(fmt::runtime(kWorkerThreadName), index).substr(0, 15);
            // "scheduler-worker-0" has 18 characters and is cut to "scheduler-worke", since a
            // longer name would be refused. The index is therefore found in the log lines, not in
            // the thread name.
            pthread_setname_np(pthread_self(), name.c_str());
            worker_loop(index, scheduler, context, stop);
        });
        // Workers started before the failure keep running until the group is stopped or the queue
        // is closed.
        if (!started)
            return app_error(std::string(kFailedToSpawnWorker));
    }
    return {};
}

} // namespace velmora::core::scheduler_worker
