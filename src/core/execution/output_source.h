#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "infra/comfyui/comfyui_client.h"
#include "infra/config/app_config.h"

// Where ComfyUI keeps the files of a task, and how to find them.
namespace velmora::core::executor {

// The folders ComfyUI writes files of a storage type to.
inline constexpr std::array<std::string_view, 3> kComfyUiStorageTypes {"output", "temp", "input"};

// The folders an output of storage type `type` may lie in, in search order;
// empty for a type ComfyUI does not use.
std::vector<std::filesystem::path> output_search_roots(infra::config::AppConfig const& config, std::string_view type);

// The first existing candidate under the roots: root/subfolder/file name,
// root/subfolder/its last component, root/file name, root/last component.
// Reported parts that would leave a root (absolute, "..") or a candidate that
// resolves outside its root are never used.
std::optional<std::filesystem::path> resolve_output_source_path(
    std::vector<std::filesystem::path> const& roots, std::string_view subfolder, std::string_view file_name);

// The output image's file, searched in the roots of its storage type.
std::optional<std::filesystem::path> find_output_file(
    infra::config::AppConfig const& config, infra::comfyui::WorkflowOutputImage const& image);

// Where ComfyUI may have stored an upload: the runtime's and the data
// folder's comfyui/input, joined with the reply's subfolder and name.
std::vector<std::filesystem::path> input_artifact_candidates(
    infra::config::AppConfig const& config, infra::comfyui::UploadImageResponse const& upload);

} // namespace velmora::core::executor
