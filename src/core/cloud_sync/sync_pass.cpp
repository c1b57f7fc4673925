/*
 * Brings local task records into line with the cloud. A pass groups unfinished cloud tasks by
 * token, queries each group once and applies the replies to their tasks. Failed and canceled
 * replies are written at once, in-progress ones are gathered into one snapshot write, and
 * successful ones become jobs whose files a thread pool produces before the calling thread
 * completes the tasks one by one. The monitor loop, the page-limited pass and the list-returning
 * calls all lead to sync_cloud_tasks_with_task_list. Library and workspace items are updated along
 * with the task's outcome.
 */
#include "core/cloud_sync/sync_pass.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <pthread.h>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/cloud_artifacts/materialize.h"
#include "core/cloud_sync/workspace_reconcile.h"
#include "core/tasks/cloud_points.h"
#include "core/tasks/task_snapshot.h"
#include "infra/app_log.h"
#include "infra/cloud_api/task_client.h"

namespace velmora::core::cloud_sync {

namespace app_log = infra::app_log;
using infra::cloud_api::CloudTaskResponse;
using nlohmann::json;

namespace {

constexpr std::chrono::seconds kMonitorPause {5};
using Library = infra::db::LibraryReconciliationRepository::Library;

// A successful reply with its task, both held as copies, so a worker reads them without touching
// the repository's data.
struct Job {
    Task task;
    CloudTaskResponse reply;
};

// What the calling thread needs to complete a task after its worker succeeded. A job without one
// has already been recorded as failed.
struct Finished {
    std::string task_id;
    json output;
    std::optional<json> cloud_result;
};

std::optional<std::string> cloud_task_id_of(Task const& task)
{
    if (!task.output || !task.output->is_object())
        return std::nullopt;
    auto const id = task.output->find("cloudTaskId");
    return id != task.output->end() && id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
}

// PartialSuccess is not final, so such a task is still polled.
bool is_final(TaskStatus status) { return status == TaskStatus::Success || status == TaskStatus::Failed || status == TaskStatus::Canceled; }

// Settles library items still marked as generating by looking at their tasks. If the ids of one
// library cannot be read, it is passed over and the other is still handled.
void catch_up_libraries(SyncServices const& services)
{
    for (auto const library : {Library::Model, Library::Scene}) {
        auto const ids = services.libraries.generating_task_ids(library);
        if (!ids)
            continue;
        for (auto const& id : *ids)
            reconcile_generating_library_item_with_task(services.tasks, services.libraries, id);
    }
}

// The status write is an argument, so it has already run when this body starts; its error stops
// the parent from being re-aggregated.
AppResult<void> roll_up(SyncServices const& services, std::string const& id, AppResult<void> written)
{
    TRY_VOID(written);
    return services.tasks.try_update_parent_aggregation(id);
}

// What a group's replies leave to do after them: the jobs to materialise and
// the in-progress snapshots, written together with their parents' roll-ups.
struct Pending {
    std::vector<Job> jobs;
    std::vector<infra::db::SnapshotUpdate> snapshots;
    // A set, so ten running children of one parent lead to a single roll-up.
    std::set<std::string> parents;
};

// Table E for every reply but "success", which becomes a job.
AppResult<void> apply_reply(SyncServices const& services, Task const& task, CloudTaskResponse const& reply, Pending& pending)
{
    auto const& id = task.id;
    auto const& repository = services.tasks.repository();
    if (reply.status == "success") {
        pending.jobs.push_back({task, reply});
        return {};
    }
    if (reply.status == "failed" || reply.status == "canceled") {
        // The refund comes before the status write. If it fails, the task is not yet final and a
        // later pass can pick it up again.
        TRY_VOID(cloud_points::refund_cloud_task_points_if_reserved(services.tasks, services.tokens, services.config, id));
        // A failed reply without a message gives the task the default text but passes none to the
        // libraries. The view points into the reply, which outlives this call.
        std::optional<std::string_view> library_message;
        if (reply.status == "failed") {
            TRY_VOID(roll_up(services, id, repository.fail_task(id, reply.error_message.value_or(std::string(kCloudTaskFailed)))));
            if (reply.error_message)
                library_message = *reply.error_message;
        } else {
            TRY_VOID(roll_up(services, id, repository.update_task_status(id, TaskStatus::Canceled)));
            library_message = kCanceledLibraryMessage;
        }
        delete_composite_staging_path_if_present(task);
        mark_library_items_failed_for_task(services.libraries, id, library_message);
        return {};
    }
    // Any status not handled above, including an unknown one, is stored as Running. "running"
    // shows 0.75 and the others 0.55.
    auto const progress = reply.status == "running" ? 0.75F : 0.55F;
    pending.snapshots.push_back({id, TaskStatus::Running, progress, build_cloud_task_snapshot(task, reply)});
    if (task.parent_id)
        pending.parents.insert(*task.parent_id);
    return {};
}

// One transaction for all snapshots instead of one per task, then each parent
// rolled up once.
AppResult<void> write_snapshots(SyncServices const& services, Pending const& pending)
{
    if (pending.snapshots.empty())
        return {};
    auto const& repository = services.tasks.repository();
    TRY_VOID(repository.update_task_snapshots(pending.snapshots));
    for (auto const& parent : pending.parents)
        TRY_VOID(services.tasks.update_parent_aggregation(parent));
    return {};
}

AppResult<void> apply_replies(SyncServices const& services, std::vector<std::pair<std::string, std::string>> const& pairs,
    std::map<std::string, CloudTaskResponse const*> const& index, Pending& pending)
{
    for (auto const& [local_id, remote_id] : pairs) {
        // A task whose remote id is absent from the replies is left as it is.
        auto const found = index.find(remote_id);
        if (found == index.end())
            continue;
        // The pairs hold just ids, so the task is loaded here, after the query, and a job works
        // with this copy. An error leaves the loop, but what earlier pairs added to `pending`
        // remains with the caller.
        auto const task = TRY(services.tasks.get_task(local_id));
        if (!task)
            return format_error(kLocalTaskNotFound, local_id);
        TRY_VOID(apply_reply(services, *task, *found->second, pending));
    }
    return {};
}

// Runs on a pool thread; a failure is recorded here and gives none.
std::optional<Finished> materialize_job(SyncServices const& services, Job const& job)
{
    // The snapshot is the starting point that materialising fills in; on success it becomes the
    // task's final output.
    auto output = build_cloud_task_snapshot(job.task, job.reply);
    auto const saved
        = cloud_artifacts::materialize_cloud_artifacts_if_needed(services.tasks, services.catalog, job.task, job.reply, output);
    if (saved)
        return Finished {job.task.id, std::move(output), job.reply.output};

    auto const& id = job.task.id;
    auto const& message = saved.error().message;
    app_log::warn(kTargetCloudSync, fmt::runtime(kWarnMaterializeFailed), id, job.reply.id, message);
    // From here each failing step is logged and the next one still runs, because a pool thread has
    // no caller to return an error to. A failed refund therefore does not keep the task from being
    // marked as failed.
    if (auto refunded = cloud_points::refund_cloud_task_points_if_reserved(services.tasks, services.tokens, services.config, id); !refunded)
        app_log::warn(kTargetCloudSync, fmt::runtime(kWarnRefundAfterMaterialize), id, refunded.error().message);
    if (auto failed = roll_up(services, id, services.tasks.repository().fail_task(id, message)); !failed)
        app_log::warn(kTargetCloudSync, fmt::runtime(kWarnFailAfterMaterialize), id, failed.error().message);
    delete_composite_staging_path_if_present(job.task);
    mark_library_items_failed_for_task(services.libraries, id, message);
    return std::nullopt;
}

// Workers draw job numbers from a shared atomic counter, so each job is taken by one thread. With
// 3 jobs and 2 threads, jobs 0 and 1 are drawn first, whichever thread is free next draws 2, and a
// draw of 3 or more ends a worker. Outcomes keep the order of the jobs.
AppResult<std::vector<std::optional<Finished>>> run_pool(SyncServices const& services, std::vector<Job> const& jobs)
{
    auto const size = TRY(services.settings.get_positive_usize(
        infra::db::kSettingCloudMaterializeMaxParallel, infra::db::kDefaultCloudMaterializeMaxParallel));
    // Sized up front and not resized while threads run. Each worker writes only the slots of the
    // jobs it drew, so no lock is needed.
    std::vector<std::optional<Finished>> outcomes(jobs.size());
    std::atomic<std::size_t> next {0};
    std::vector<std::thread> pool;
    try {
        for (std::size_t index = 0; index < size; ++index) {
            pool.emplace_back([&, index] {
                auto const name = fmt::format(fmt::runtime(kMaterializeThreadName), index);
                // Linux accepts at most 15 characters plus the terminator and rejects a longer
                // name, hence the cut.
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                for (auto job = next++; job < jobs.size(); job = next++)
                    outcomes[job] = materialize_job(services, jobs[job]);
            });
        }
    } catch (std::system_error const& error) {
        // Moving the counter to the end keeps the started workers from drawing more jobs; work in
        // progress runs to its end. They must be joined before returning, since they refer to
        // locals here and destroying a joinable std::thread terminates the process.
        next = jobs.size();
        for (auto& thread : pool)
            thread.join();
        return format_error(kMaterializePoolFailed, error.what());
    }
    for (auto& thread : pool)
        thread.join();
    return outcomes;
}

// Carries a finished task over to the workspace of the product that owns its output folder.
// Problems are logged and not returned, as the task itself is already completed by then.
void reconcile_workspace(SyncServices const& services, std::map<std::string, std::string> const& product_dirs, std::string const& id)
{
    auto const loaded = services.tasks.get_task(id);
    if (!loaded) {
        app_log::warn(kTargetCloudSync, fmt::runtime(kWarnSnapshotReconcile), id, loaded.error().message);
        return;
    }
    if (!*loaded)
        return;
    auto const& task = **loaded;
    if (task.status != TaskStatus::Success && task.status != TaskStatus::Failed)
        return;
    // The folder is normalised before the lookup. A missing, non-string or blank `output_dir` is
    // meant to end here, as an empty folder matches no product.
    auto const folder = task.input.is_object() && task.input.contains("output_dir") && task.input["output_dir"].is_string()
        ? normalize_path_for_match(trim_unicode(task.input["output_dir"].get_ref<std::string const&>()))
        : std::string();
    auto const product = folder.empty() ? product_dirs.end() : product_dirs.find(folder);
    if (product == product_dirs.end())
        return;
    // Starts out as success, so a product type that matches neither branch passes through without
    // a warning.
    AppResult<void> reconciled;
    if (task.product_type == "cloud.product_set_image" || task.product_type == "cloud.product_detail_image")
        reconciled = reconcile_snapshot_set_or_detail_image(task, id, product->second, services.libraries);
    else if ((task.product_type == "cloud.storyboard_to_video" && viral_replica_canvas_label_matches(task))
        || task.product_type == kPreciseAnalysisProduct)
        reconciled = reconcile_snapshot_workspace_video_or_precise(task, id, product->second, services.libraries);
    if (!reconciled)
        app_log::warn(kTargetCloudSync, fmt::runtime(kWarnSnapshotReconcile), id, reconciled.error().message);
}

AppResult<void> finish_jobs(
    SyncServices const& services, std::map<std::string, std::string> const& product_dirs, std::vector<Job> const& jobs)
{
    // The raw cloud result is stored before the downloads begin, so it is on record even when they
    // fail. An error here is just logged because complete_task is given the same result again.
    for (auto const& job : jobs) {
        if (auto stored = services.tasks.repository().update_task_cloud_result(job.task.id, job.reply.output); !stored)
            app_log::warn(kTargetCloudSync, fmt::runtime(kWarnEarlyResult), job.task.id, stored.error().message);
    }
    auto const outcomes = TRY(run_pool(services, jobs));
    std::optional<std::string> first_error;
    for (auto const& outcome : outcomes) {
        if (!outcome)
            continue;
        auto const& id = outcome->task_id;
        // When completion fails, the steps below are skipped for this task: its staging file stays
        // and its library items are not marked as successful. The remaining outcomes are still
        // handled.
        if (auto completed = roll_up(services, id, services.tasks.repository().complete_task(id, outcome->output, outcome->cloud_result));
            !completed) {
            app_log::warn(kTargetCloudSync, fmt::runtime(kWarnCompleteFailed), id, completed.error().message);
            if (!first_error)
                first_error = completed.error().message;
            continue;
        }
        // Loaded again so that the decision about the staging file sees the record as completed,
        // not the copy taken before the download.
        if (auto reloaded = services.tasks.get_task(id); reloaded && *reloaded) {
            if (!should_keep_composite_staging_after_pre_analysis_success(**reloaded))
                delete_composite_staging_path_if_present(**reloaded);
        }
        // A bare task holding just the new output is enough to look up the primary path, so this
        // works even when the reload above failed.
        Task with_output;
        with_output.output = outcome->output;
        if (auto const primary = resolve_task_output_primary_path(with_output))
            mark_library_items_success_for_task(services.libraries, id, *primary);
        reconcile_workspace(services, product_dirs, id);
    }
    // Completion errors do not fail the group; the first one is logged once more as a summary.
    if (first_error)
        app_log::warn(kTargetCloudSync, fmt::runtime(kWarnBatchErrors), *first_error);
    return {};
}

AppResult<void> sync_group(SyncServices const& services, std::map<std::string, std::string> const& product_dirs, std::string const& token,
    std::vector<std::pair<std::string, std::string>> const& pairs)
{
    std::vector<std::string> remote_ids;
    for (auto const& pair : pairs)
        remote_ids.push_back(pair.second);
    auto const replies = TRY(infra::cloud_api::query_tasks(services.config, token, remote_ids));
    // The index points into `replies`, which must stay alive and unchanged until the replies are
    // applied. If an id occurs twice, the later reply wins.
    std::map<std::string, CloudTaskResponse const*> index;
    for (auto const& reply : replies)
        index[reply.id] = &reply;

    Pending pending;
    // The result is checked only after the snapshots are written, so progress gathered before an
    // error is kept. With an error no jobs are run; their tasks remain unfinished and can be
    // polled again. If both steps fail, the snapshot error is the one returned.
    auto const applied = apply_replies(services, pairs, index, pending);
    TRY_VOID(write_snapshots(services, pending));
    TRY_VOID(applied);
    if (!pending.jobs.empty())
        TRY_VOID(finish_jobs(services, product_dirs, pending.jobs));
    return {};
}

AppResult<std::map<std::string, std::string>> product_dir_index(SyncServices const& services)
{
    return build_product_dir_index(TRY(services.libraries.product_folders()));
}

} // namespace

AppResult<void> sync_cloud_tasks_with_task_list(
    SyncServices const& services, std::map<std::string, std::string> const& product_dirs, std::vector<Task> const& tasks)
{
    catch_up_libraries(services);
    // Token to pairs of local and remote id. Tasks that share a token are covered by one query.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
    for (auto const& task : tasks) {
        if (task.executor_type != ExecutorType::Cloud || is_final(task.status))
            continue;
        auto const remote_id = cloud_task_id_of(task);
        if (!remote_id)
            continue;
        // A failed lookup and an absent token are treated alike: the task is left out of this pass
        // without an error.
        auto const token = services.tokens.get(task.id);
        if (!token || !*token)
            continue;
        groups[**token].emplace_back(task.id, *remote_id);
    }
    // A failed group does not hold back the others; after the last group the first error is
    // returned.
    std::optional<AppError> first_error;
    for (auto const& [token, pairs] : groups) {
        if (auto synced = sync_group(services, product_dirs, token, pairs); !synced) {
            app_log::warn(kTargetCloudSync, fmt::runtime(kWarnGroupFailed), synced.error().message);
            if (!first_error)
                first_error = synced.error();
        }
    }
    if (first_error)
        return std::unexpected(*first_error);
    return {};
}

AppResult<void> run_cloud_sync_pass(SyncServices const& services)
{
    auto const product_dirs = TRY(product_dir_index(services));
    auto const candidates = TRY(services.tasks.repository().list_cloud_tasks_awaiting_remote_poll());
    return sync_cloud_tasks_with_task_list(services, product_dirs, candidates);
}

AppResult<std::vector<Task>> sync_cloud_tasks(SyncServices const& services)
{
    // The list is read after the pass and so shows its results; if the pass fails, the caller gets
    // the error and no list.
    TRY_VOID(run_cloud_sync_pass(services));
    return services.tasks.list_tasks();
}

AppResult<std::vector<Task>> sync_cloud_tasks_for_page_local_ids(SyncServices const& services, std::vector<std::string> const& task_ids)
{
    TRY_VOID(run_cloud_sync_page_pass(services, task_ids));
    return services.tasks.list_tasks();
}

AppResult<void> run_cloud_sync_page_pass(SyncServices const& services, std::vector<std::string> const& task_ids)
{
    auto const product_dirs = TRY(product_dir_index(services));
    // Ids are trimmed, blank ones dropped and repeats merged. If nothing remains, the pass ends
    // before the task query.
    std::set<std::string, std::less<>> wanted;
    for (auto const& id : task_ids) {
        auto const trimmed = trim_unicode(id);
        if (!trimmed.empty())
            wanted.emplace(trimmed);
    }
    if (wanted.empty())
        return {};
    auto candidates = TRY(services.tasks.repository().list_cloud_tasks_awaiting_remote_poll());
    // Returning true removes a candidate. Those left were asked for, are queued, running or partly
    // successful, and name one of the two accepted providers in their output.
    std::erase_if(candidates, [&](Task const& task) {
        if (!wanted.contains(task.id))
            return true;
        if (task.status != TaskStatus::Queued && task.status != TaskStatus::Running && task.status != TaskStatus::PartialSuccess)
            return true;
        // The default iterator is a mere placeholder for an unusable output; the next condition
        // tests the output first, so it is not compared or read.
        auto const provider = task.output && task.output->is_object() ? task.output->find("provider") : json::const_iterator();
        if (!task.output || !task.output->is_object() || provider == task.output->end() || !provider->is_string())
            return true;
        auto const name = ascii_lowercase(trim_unicode(provider->get_ref<std::string const&>()));
        return name != "dmxapi" && name != "fal";
    });
    if (candidates.empty())
        return {};
    return sync_cloud_tasks_with_task_list(services, product_dirs, candidates);
}

AppResult<void> spawn_cloud_sync_monitor(infra::background::JobGroup const& jobs, SyncServices services)
{
    // The job owns its copy of the services struct, since the loop can go on after this call
    // returns.
    return jobs.start([services = std::move(services)](std::stop_token stop) {
        // The first pass runs without waiting, and a failed one is logged and followed by the
        // next. A stop request is looked at between passes, so a pass under way is finished first,
        // and the pause counts from the end of a pass.
        do {
            if (auto passed = run_cloud_sync_pass(services); !passed)
                app_log::warn(kTargetCloudSync, fmt::runtime(kWarnSyncFailed), passed.error().message);
        } while (!infra::background::wait_for_stop(stop, kMonitorPause));
    });
}

} // namespace velmora::core::cloud_sync
