#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/comfyui/comfyui_client.h"
#include "products/package_manifest.h"

namespace velmora::core::executor {

inline constexpr std::string_view kRolePrimary = "primary";
inline constexpr std::string_view kRoleAdditional = "additional";

// One output asset of a local task.
nlohmann::json build_output_asset(std::string_view base_url, infra::comfyui::WorkflowOutputImage const& image, std::string_view role);

// The assets the package's output mapping selects (every image when it
// selects none); the first asset is always "primary" when none is.
std::vector<nlohmann::json> build_output_assets(std::string_view base_url, std::vector<infra::comfyui::WorkflowOutputImage> const& images,
    products::WorkflowOutputMapping const& mapping);

} // namespace velmora::core::executor
