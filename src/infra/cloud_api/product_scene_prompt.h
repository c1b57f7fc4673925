#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/cloud_api/analysis_request.h"

namespace velmora::infra::cloud_api {

// Sends the two pictures (paths used as given) and the trimmed prompt
// language when one is left.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_product_scene_prompt_async(std::string_view base_url,
    std::string_view access_token, std::string const& base_image_path, std::string const& scene_image_path,
    std::optional<std::string> const& prompt_language, std::stop_token stop = {});

} // namespace velmora::infra::cloud_api
