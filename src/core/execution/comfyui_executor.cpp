/*
 * Drives one task through ComfyUI as a straight chain in which any failing step returns its error
 * at once, leaving the progress at the last value written. Cheap checks come before the upload,
 * and the server's files are removed only after the results have been copied. The upload result is
 * kept through the run, since both the workflow and the removal need it.
 */
#include "core/execution/comfyui_executor.h"

#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/execution/executor_texts.h"
#include "core/execution/local_package.h"
#include "core/execution/output_assets.h"
#include "core/execution/output_copy.h"
#include "core/execution/workflow_renderer.h"

namespace velmora::core::executor {

namespace {

// These must rise in this order, as execute writes them one after another. The first is written
// before the server is contacted, so an unreachable server leaves the task at 0.1.
constexpr float kProgressStarted = 0.1F;
constexpr float kProgressUploaded = 0.35F;
constexpr float kProgressSubmitted = 0.65F;
constexpr float kProgressResultsKnown = 0.95F;

AppResult<std::filesystem::path> input_image_of(Task const& task)
{
    // A non-object input yields the end iterator, so it gets the same error as a missing key, and
    // the type test below never dereferences it.
    auto const image = task.input.is_object() ? task.input.find("image") : task.input.end();
    if (image == task.input.end() || !image->is_string())
        return app_error(std::string(kErrorInputImageMissing));
    auto const& text = image->get_ref<std::string const&>();
    std::error_code error;
    if (!std::filesystem::exists(text, error))
        return format_error(kErrorInputImageNotFound, text);
    return std::filesystem::path(text);
}

nlohmann::json output_record(std::vector<std::filesystem::path> const& saved, std::vector<nlohmann::json> const& assets, size_t image_count)
{
    auto saved_texts = nlohmann::json::array();
    // JSON text must be valid UTF-8 and dumping throws otherwise, while a path may hold arbitrary
    // bytes on some platforms.
    for (auto const& path : saved)
        saved_texts.push_back(to_valid_utf8(path.string()));
    // The primary entries are null when their lists are empty. assetCount is the number of images
    // ComfyUI reported, so it can exceed the assets: three images with a mapping that selects one
    // give a count of 3.
    return {{"primaryPath", saved_texts.empty() ? nlohmann::json(nullptr) : saved_texts.front()}, {"savedPaths", saved_texts},
        {"primaryAsset", assets.empty() ? nlohmann::json(nullptr) : assets.front()}, {"assets", assets}, {"assetCount", image_count}};
}

} // namespace

AppResult<ComfyUiExecutor> ComfyUiExecutor::create(infra::config::AppConfig config, products::ProductManager catalog, std::stop_token stop)
{
    // The address is read here, before the config is moved into the executor below.
    auto client = TRY(infra::comfyui::ComfyUiClient::create(config.comfyui_base_url));
    return ComfyUiExecutor(std::move(client), std::move(config), std::move(catalog), std::move(stop));
}

AppResult<void> ComfyUiExecutor::check_required_node_classes(products::ProductPackageManifest const& package) const
{
    // A package without custom nodes needs no request to the server.
    if (package.dependencies.custom_nodes.empty())
        return {};
    auto const info = TRY(m_client.object_info());
    // The set names a class once even if several nodes need it, and sorts the message.
    std::set<std::string> missing;
    for (auto const& node : package.dependencies.custom_nodes) {
        for (auto const& node_class : node.node_classes) {
            if (!info.contains(node_class))
                missing.insert(node_class);
        }
    }
    if (missing.empty())
        return {};
    return format_error(kErrorMissingNodeClasses, fmt::join(missing, ", "));
}

AppResult<ExecutionOutcome> ComfyUiExecutor::execute(TaskService const& tasks, Task const& task) const
{
    // Checked before the first write, so a task without a usable image fails without being marked
    // running.
    auto const input_image = TRY(input_image_of(task));
    TRY_VOID(tasks.repository().update_task_progress(task.id, TaskStatus::Running, kProgressStarted));
    TRY_VOID(tasks.try_update_parent_aggregation(task.id));
    TRY_VOID(m_client.health_check());

    auto const local = TRY(find_local_package(m_catalog, task.product_type));
    // Done before the upload, so a missing node leaves no input image behind on the server.
    TRY_VOID(check_required_node_classes(local.package));

    auto const upload = TRY(m_client.upload_image(input_image));
    TRY_VOID(tasks.update_progress(task.id, TaskStatus::Running, kProgressUploaded));

    auto const graph = TRY(build_prompt(m_catalog, m_config, task, upload.graph_reference()));
    auto const prompt_id = TRY(m_client.submit_prompt(graph));
    TRY_VOID(tasks.update_progress(task.id, TaskStatus::Running, kProgressSubmitted));

    auto const images = TRY(m_client.poll_history_for_outputs(prompt_id, std::chrono::milliseconds(m_config.comfyui_timeout_ms),
        std::chrono::milliseconds(m_config.comfyui_poll_interval_ms), m_stop));
    TRY_VOID(tasks.update_progress(task.id, TaskStatus::Running, kProgressResultsKnown));

    // The copy must succeed before the removal, which deletes ComfyUI's files; a failed copy
    // returns here and leaves them in place.
    auto const saved = TRY(copy_outputs_to_requested_directory(m_config, m_catalog, task, images));
    remove_comfyui_runtime_artifacts(m_config, upload, images);

    // The catalog may have changed during the run.
    auto const current = TRY(find_local_package(m_catalog, task.product_type));
    auto const assets = build_output_assets(m_config.comfyui_base_url, images, current.package.workflow.output_mapping);
    return ExecutionOutcome::completed(output_record(saved, assets, images.size()));
}

} // namespace velmora::core::executor
