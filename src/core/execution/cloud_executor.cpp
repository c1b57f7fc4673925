/*
 * Takes one cloud task from its stored access token to the first reply of the service. A task
 * whose output already names a remote task is only queried; any other is charged and submitted,
 * with a refund requested if the submission fails. Both routes end in `handle_reply`, which turns
 * the status text of the reply into a finished snapshot, a cancellation, an error or a task still
 * in progress. Checks that need no charge come before the debit, and the debit comes before the
 * submission.
 */
#include "core/execution/cloud_executor.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <sys/stat.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/cloud_artifacts/materialize.h"
#include "core/cloud_artifacts/remote_artifacts.h"
#include "core/execution/cloud_input.h"
#include "core/tasks/cloud_points.h"
#include "core/tasks/task_snapshot.h"
#include "infra/app_log.h"
#include "infra/cloud_api/points.h"
#include "infra/cloud_api/task_client.h"
#include "infra/config/app_paths.h"

namespace velmora::core::executor {

namespace fs = std::filesystem;
namespace app_log = infra::app_log;
namespace cloud_api = infra::cloud_api;
using nlohmann::json;

namespace {

constexpr std::string_view kModelGenerate = "cloud.model_generate";
constexpr std::string_view kSceneGenerate = "cloud.scene_generate";

// A folder only this process's user can read, made for one submission and
// removed with everything in it when the submission is over.
class ScratchFolder {
public:
    // Makes `tmp` under the data root, limits it to its owner, then lets `mkdtemp` create a
    // uniquely named folder inside, itself with owner-only access.
    static AppResult<ScratchFolder> create(infra::config::AppConfig const& config)
    {
        auto const parent = infra::config::resolve_app_relative_path(config.runtime.data_root) / "tmp";
        std::error_code error;
        fs::create_directories(parent, error);
        if (error)
            return format_error(kErrorScratchFolder, error.message());
        ::chmod(parent.c_str(), 0700);
        // `mkdtemp` replaces the six X characters in place, so it needs a writable string, and the
        // finished name is read back from the same variable.
        auto pattern = (parent / "cloud-submit-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return format_error(kErrorScratchFolder, std::strerror(errno));
        return ScratchFolder(fs::path(pattern));
    }
    // The source must end up with an empty path, or its destructor would delete the folder the new
    // object now owns.
    ScratchFolder(ScratchFolder&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
    {
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder()
    {
        if (m_path.empty())
            return;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor; what could not be removed stays on disk.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    fs::path const& path() const { return m_path; }

private:
    explicit ScratchFolder(fs::path path)
        : m_path(std::move(path))
    {
    }
    fs::path m_path;
};

// No output, no such member or a value that is not a string all mean the task has not been
// submitted, which sends `execute` down the charging route.
std::optional<std::string> remote_task_id(Task const& task)
{
    auto const* id = task.output ? member_of(*task.output, "cloudTaskId") : nullptr;
    return id && id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
}

// A missing or non-string key becomes an empty string, which is passed to the debit as it is.
std::string model_key(json const& input)
{
    auto const* key = member_of(input, "model_key");
    return key && key->is_string() ? std::string(trim_unicode(key->get_ref<std::string const&>())) : std::string();
}

// The view points into `text`, so the optional passed in must outlive its use; `cycle` below lives
// through both the debit and the refund.
std::optional<std::string_view> view_of(std::optional<std::string> const& text)
{
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Step 7: the file the `image` part carries.
AppResult<std::optional<std::string>> main_file_of(Task const& task, std::optional<std::string> const& reference_image)
{
    // With a remote source video there is no local video to upload, so the reference image becomes
    // the main file and is mandatory.
    if (task.product_type == "cloud.video_product_replace" && resolve_remote_source_video_url_from_input(task.input)) {
        if (!reference_image)
            return app_error(std::string(kErrorRemoteVideoNeedsReference));
        if (!is_file_at(*reference_image))
            return format_error(kErrorReferenceMissing, *reference_image);
        return reference_image;
    }
    auto const* image = member_of(task.input, "image");
    // A string in `image` wins over the reference image; any other type there counts as missing.
    auto main = image && image->is_string() ? std::optional(image->get<std::string>()) : reference_image;
    if (!main)
        return format_error(kErrorNoMainFile, task.product_type);
    if (!anything_at(*main))
        return format_error(kErrorMainFileMissing, *main);
    return main;
}

} // namespace

AppResult<ExecutionOutcome> CloudExecutor::execute(TaskService const& tasks, Task const& task) const
{
    // A missing token ends the run before the status, the progress or the points are touched.
    auto const stored_token = TRY(m_tokens.get(task.id));
    if (!stored_token)
        return app_error(std::string(kErrorMissingAccessToken));
    auto const& token = *stored_token;

    TRY_VOID(tasks.repository().update_task_progress(task.id, TaskStatus::Running, 0.15F));
    TRY_VOID(tasks.try_update_parent_aggregation(task.id));

    // This route makes no debit, so running a task again after its remote id was stored does not
    // charge it twice.
    if (auto const remote_id = remote_task_id(task)) {
        auto const reply = TRY(cloud_api::get_task(m_config, token, *remote_id));
        return handle_reply(tasks, task, reply);
    }
    auto const reply = TRY(charge_and_submit(tasks, task, token));
    // Stored before `handle_reply`, whose own steps can fail, so the reply is already on record by
    // then.
    TRY_VOID(tasks.update_snapshot(task.id, TaskStatus::Running, 0.4F, build_cloud_task_snapshot(task, reply)));
    return handle_reply(tasks, task, reply);
}

// Product lookup, scratch folder, default image and main file are all settled before the debit, so
// a failure in any of them returns with no points to give back. Once the debit has succeeded,
// every failure must pass through the refund block at the end.
AppResult<cloud_api::CloudTaskResponse> CloudExecutor::charge_and_submit(
    TaskService const& tasks, Task const& task, std::string const& token) const
{
    auto const product = m_catalog.get_product(task.product_type);
    if (!product)
        return format_error(kErrorProductNotFound, task.product_type);

    // Must stay in scope until the submission returns, because the default image and the selected
    // upload files may lie in it; leaving the function deletes them.
    auto scratch = TRY(ScratchFolder::create(m_config));
    auto reference_image = resolve_optional_single_path(member_of(task.input, "reference_image"));
    auto const generates_people_or_scenes = task.product_type == kSceneGenerate || task.product_type == kModelGenerate;
    // Only these two product types get a default picture, and only if the input names none.
    if (generates_people_or_scenes && !reference_image)
        reference_image = TRY(write_default_reference_image(scratch.path())).string();
    auto const multipart = generates_people_or_scenes || product->cloud_uses_multipart_upload();
    std::optional<std::string> main_file;
    if (multipart)
        main_file = TRY(main_file_of(task, reference_image));

    auto const sanitized = sanitized_cloud_input(task.input);
    // The same cycle id goes to the debit and to the refund, so both refer to one ledger cycle.
    auto const cycle = cloud_points::ledger_cycle_id_from_task_input(task.input);
    // A failed debit returns here, so nothing is submitted and no refund is requested.
    auto const debit = TRY(cloud_api::points::debit_cloud_task_points(
        m_config, token, task.id, task.product_type, model_key(task.input), sanitized, view_of(cycle)));
    (void)tasks.repository().set_task_points_spent(task.id, std::max(debit.cost, 0)); // the charge stands either way

    // The lambda confines the early returns of the TRY macros. A failure to store the flag, to
    // select files or to send the request lands in `submitted`, not in the caller, and so reaches
    // the refund below.
    auto submitted = [&]() -> AppResult<cloud_api::CloudTaskResponse> {
        // Written before the request goes out, so a run cut short during the submission still
        // leaves the charge noted on the task.
        TRY_VOID(tasks.repository().merge_task_input(task.id, {{cloud_points::kPointsDebitedKey, true}}));
        if (!multipart)
            return cloud_api::create_task(m_config, token, task.product_type, task.id, sanitized);
        auto const files = TRY(select_multipart_files(task, reference_image, main_file, scratch.path()));
        return cloud_api::create_task_multipart(
            m_config, token, task.product_type, task.id, prepare_multipart_input(task.product_type, sanitized), files);
    }();
    if (!submitted) {
        (void)cloud_api::points::refund_cloud_task_points(
            m_config, token, task.id, view_of(cycle)); // the submission's error is the one to report
        cloud_points::record_points_refunded(tasks, task.id);
        delete_composite_staging_path_if_present(task);
    }
    return submitted;
}

AppResult<ExecutionOutcome> CloudExecutor::handle_reply(
    TaskService const& tasks, Task const& task, cloud_api::CloudTaskResponse const& reply) const
{
    if (reply.status == "success") {
        TRY_VOID(tasks.update_progress(task.id, TaskStatus::Running, 0.95F));
        auto snapshot = build_cloud_task_snapshot(task, reply);
        // A failure to materialise does not fail the task: it is logged, the remote addresses are
        // merged into the snapshot instead, and the task still completes.
        if (auto saved = cloud_artifacts::materialize_cloud_artifacts_if_needed(tasks, m_catalog, task, reply, snapshot); !saved) {
            app_log::warn(kTargetCloudExecutor, fmt::runtime(kWarnMaterializeFailed), task.id, reply.id, saved.error().message);
            // Wraps the output under the key it has in a reply, with an explicit null if the reply
            // had none.
            nlohmann::json reply_json {{"output", reply.output ? *reply.output : json(nullptr)}};
            cloud_artifacts::merge_remote_artifact_urls_from_response(snapshot, reply_json);
        }
        if (!should_keep_composite_staging_after_pre_analysis_success(task))
            delete_composite_staging_path_if_present(task);
        return ExecutionOutcome::completed(std::move(snapshot));
    }
    if (reply.status == "failed" || reply.status == "canceled") {
        TRY_VOID(cloud_points::refund_cloud_task_points_if_reserved(tasks, m_tokens, m_config, task.id));
        delete_composite_staging_path_if_present(task);
        // A cancellation is an outcome, whereas a failure is returned as an error with the
        // service's message, or a fixed text if it sent none.
        if (reply.status == "canceled")
            return ExecutionOutcome {ExecutionOutcome::Kind::Canceled, {}};
        return app_error(reply.error_message.value_or(std::string(kErrorCloudTaskFailed)));
    }
    // Every other status counts as unfinished: "running" shows 0.75, anything else 0.55. Both lie
    // between the 0.4 stored after a submission and the 0.95 of a success.
    auto const progress = reply.status == "running" ? 0.75F : 0.55F;
    TRY_VOID(tasks.update_snapshot(task.id, TaskStatus::Running, progress, build_cloud_task_snapshot(task, reply)));
    return ExecutionOutcome {ExecutionOutcome::Kind::Submitted, {}};
}

} // namespace velmora::core::executor
