#pragma once

#include "core/base/error.h"
#include "core/base/task.h"
#include "core/execution/execution_outcome.h"
#include "core/tasks/task_service.h"
#include "infra/comfyui/comfyui_client.h"
#include "infra/config/app_config.h"
#include "products/product_manager.h"
#include <stop_token>

namespace velmora::core::executor {

// Runs a local task on the local ComfyUI server: checks the input and the
// server, uploads the input image, posts the rendered workflow, waits for the
// result images, saves them where the task asks and removes ComfyUI's copies.
// A worker builds one and keeps it; it holds no lock of its own. A stop
// request ends the wait for the result with an error.
class ComfyUiExecutor {
public:
    [[nodiscard]] static AppResult<ComfyUiExecutor> create(
        infra::config::AppConfig config, products::ProductManager catalog, std::stop_token stop = {});

    // Writes "running" and progress (0.1, 0.35, 0.65, 0.95); the final status
    // is the caller's to write.
    [[nodiscard]] AppResult<ExecutionOutcome> execute(TaskService const& tasks, Task const& task) const;

private:
    ComfyUiExecutor(
        infra::comfyui::ComfyUiClient client, infra::config::AppConfig config, products::ProductManager catalog, std::stop_token stop)
        : m_client(std::move(client))
        , m_config(std::move(config))
        , m_catalog(std::move(catalog))
        , m_stop(std::move(stop))
    {
    }

    [[nodiscard]] AppResult<void> check_required_node_classes(products::ProductPackageManifest const& package) const;

    infra::comfyui::ComfyUiClient m_client;
    infra::config::AppConfig m_config;
    products::ProductManager m_catalog;
    std::stop_token m_stop;
};

} // namespace velmora::core::executor
