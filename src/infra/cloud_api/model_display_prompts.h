#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/cloud_api/analysis_request.h"

// The prompts that show the product with a model and that turn one selling
// point into a conversion picture.
namespace velmora::infra::cloud_api {

struct EcomModelDisplayPromptRequest {
    std::string base_image_path;
    std::string reference_image_path;
    std::optional<std::string> scene_image_path;
    std::string product_name;
    std::string selling_points;
    std::optional<std::string> prompt_language;
};

struct SellingPointConversionPromptRequest {
    std::string base_image_path;
    std::vector<std::string> extra_product_image_paths;
    std::string platform_id;
    std::string generation_language;
    std::string aspect_ratio;
    std::string product_name;
    std::string target_selling_point;
    std::optional<std::string> prompt_language;
};

// The paths are read as given; a present scene path must name a readable
// file.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_ecom_model_display_prompt_async(
    std::string_view base_url, std::string_view access_token, EcomModelDisplayPromptRequest const& request, std::stop_token stop = {});
// The extra pictures are cleaned of blank entries, then sent as the product
// set prompts send theirs, with no reference pictures.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_selling_point_conversion_prompt_async(std::string_view base_url,
    std::string_view access_token, SellingPointConversionPromptRequest const& request, std::stop_token stop = {});

} // namespace velmora::infra::cloud_api
