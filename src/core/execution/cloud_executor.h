/*
 * Declares the worker-side runner for cloud tasks and the texts it reports. `execute` is the only
 * entry point; it obtains a reply by querying or through `charge_and_submit`, then passes it to
 * `handle_reply`. The methods are const and keep nothing between tasks in the object, so progress
 * lives in the task service.
 */
#pragma once

#include <string_view>

#include "core/base/error.h"
#include "core/base/task.h"
#include "core/execution/execution_outcome.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "infra/cloud_api/cloud_task_response.h"
#include "infra/config/app_config.h"
#include "products/product_manager.h"

namespace velmora::core::executor {

inline constexpr std::string_view kTargetCloudExecutor = "velmora_ai_lib::core::executor";
inline constexpr std::string_view kErrorMissingAccessToken = "cloud task is missing access token";
inline constexpr std::string_view kErrorProductNotFound = "product not found: {}";
inline constexpr std::string_view kErrorRemoteVideoNeedsReference
    = "cloud.video_product_replace requires reference_image when using remote video_url";
inline constexpr std::string_view kErrorReferenceMissing = "reference image does not exist: {}";
inline constexpr std::string_view kErrorNoMainFile = "{} requires input.image or reference_image path";
inline constexpr std::string_view kErrorMainFileMissing = "input image does not exist: {}";
inline constexpr std::string_view kErrorCloudTaskFailed = "cloud task failed";
inline constexpr std::string_view kErrorScratchFolder = "failed to create a private temporary folder: {}";
// Takes the local task id, the remote id and the error message, in that order. The format is
// applied at run time, so the compiler does not check a change to the placeholders.
inline constexpr std::string_view kWarnMaterializeFailed = "cloud materialize failed in executor for task {} (cloud {}): {}";

// Runs one cloud task on a worker: charges its points, submits it (or, when
// it already names a remote task, fetches that one), and handles the first
// reply. A reply that is not final leaves the task to the cloud sync.
class CloudExecutor {
public:
    CloudExecutor(infra::config::AppConfig config, products::ProductManager catalog, TaskTokenStore tokens)
        : m_config(std::move(config))
        , m_catalog(std::move(catalog))
        , m_tokens(std::move(tokens))
    {
    }

    // Yields a completed outcome with its snapshot, a canceled one, or a submitted one whose
    // snapshot is empty because it was already stored. Failures, including a failed reply, come
    // back as errors.
    [[nodiscard]] AppResult<ExecutionOutcome> execute(TaskService const& tasks, Task const& task) const;

private:
    // Returns the service's reply without storing it; the caller saves the snapshot.
    [[nodiscard]] AppResult<infra::cloud_api::CloudTaskResponse> charge_and_submit(
        TaskService const& tasks, Task const& task, std::string const& token) const;
    [[nodiscard]] AppResult<ExecutionOutcome> handle_reply(
        TaskService const& tasks, Task const& task, infra::cloud_api::CloudTaskResponse const& reply) const;

    infra::config::AppConfig m_config;
    products::ProductManager m_catalog;
    TaskTokenStore m_tokens;
};

} // namespace velmora::core::executor
