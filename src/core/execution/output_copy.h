#pragma once

#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/base/task.h"
#include "infra/comfyui/comfyui_client.h"
#include "infra/config/app_config.h"
#include "products/product_manager.h"

namespace velmora::core::executor {

// Saves each output image into the folder the task's `output_dir` names,
// under the shared result names, converting the format when needed; returns
// the saved paths. No `output_dir` copies nothing. A name is claimed without
// ever replacing another file (except the input image in mode "1").
[[nodiscard]] AppResult<std::vector<std::filesystem::path>> copy_outputs_to_requested_directory(infra::config::AppConfig const& config,
    products::ProductManager const& catalog, Task const& task, std::vector<infra::comfyui::WorkflowOutputImage> const& images);

// Deletes the task's upload and output files from ComfyUI's folders; only logs
// what it cannot delete.
void remove_comfyui_runtime_artifacts(infra::config::AppConfig const& config, infra::comfyui::UploadImageResponse const& upload,
    std::vector<infra::comfyui::WorkflowOutputImage> const& images);

} // namespace velmora::core::executor
