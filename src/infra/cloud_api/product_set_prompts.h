#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/http_client.h"
#include "infra/json/json_record.h"

// The prompts of a product's picture set and the rewrite of one detail
// screen, with the extra and reference pictures they share.
namespace velmora::infra::cloud_api {

inline constexpr std::size_t kMaxExtraProductImages = 3;
inline constexpr std::size_t kMaxReferenceImages = 4;

struct ProductSetPromptsRequest {
    std::string platform;
    std::string product_name;
    std::string selling_points;
    std::string product_image_path;
    std::vector<std::string> extra_product_image_paths;
    std::vector<std::string> reference_image_paths;
    std::vector<std::string> main_image_types;
    std::vector<std::string> detail_image_types;
    std::optional<bool> detail_structured_layout;
    std::optional<bool> amazon_a_plus_module_rules;
    std::optional<bool> marketing_content_type_rules;
    std::optional<bool> marketing_ad_platform_type_rules;
    std::optional<std::string> generation_language;
    std::optional<std::string> prompt_language;
};

struct ProductSetPromptsResponse {
    std::map<std::string, std::string> main_prompts;
    std::string detail_prompt;
    std::string detail_unified_design;
    std::vector<std::string> detail_screen_prompts;

    using Self = ProductSetPromptsResponse;
    static constexpr auto kJson
        = json::json_record("ProductSetPromptsResponse", json::RecordLayout::Object, json::json_field("mainPrompts", &Self::main_prompts),
            json::json_field("detailPrompt", &Self::detail_prompt), json::json_field("detailUnifiedDesign", &Self::detail_unified_design),
            json::json_field("detailScreenPrompts", &Self::detail_screen_prompts));
};

struct DetailScreenPromptRequest {
    std::string platform;
    std::string product_name;
    std::string selling_points;
    std::string product_image_path;
    std::vector<std::string> extra_product_image_paths;
    std::vector<std::string> reference_image_paths;
    std::string unified_design_snapshot;
    std::int32_t target_screen_index = 0;
    std::vector<std::string> screen_order;
    std::vector<std::string> screen_prompts;
    std::optional<std::string> generation_language;
    std::optional<std::string> prompt_language;
};

struct DetailScreenPromptResponse {
    std::int32_t screen_index = 0;
    std::string screen_prompt;

    static constexpr auto kJson = json::json_record("DetailScreenPromptResponse", json::RecordLayout::ObjectOrArray,
        json::json_field("screenIndex", &DetailScreenPromptResponse::screen_index, json::read_i32, json::Presence::Required),
        json::json_field("screenPrompt", &DetailScreenPromptResponse::screen_prompt, json::read_string, json::Presence::Required));
};

// The first three extra and first four reference entries (empty and skipped
// entries count): URLs are collected, existing regular files become
// `extraProductImage` / `referenceImage` parts, anything else is skipped; the
// URL lists follow all file parts as `extraProductImageUrls` /
// `referenceImageUrls` when not empty.
[[nodiscard]] core::AppResult<void> append_product_set_prompt_image_fields(
    http::MultipartForm& form, std::vector<std::string> const& extra_entries, std::vector<std::string> const& reference_entries);

// Lenient: any JSON value is a reply; camelCase keys first, snake_case only
// when the camelCase key is absent; values of another type are dropped.
[[nodiscard]] core::AppResult<ProductSetPromptsResponse> parse_product_set_prompts_response(
    std::string_view body, std::string_view access_token = {});

[[nodiscard]] core::AppResult<ProductSetPromptsResponse> generate_product_set_prompts_async(
    std::string_view base_url, std::string_view access_token, ProductSetPromptsRequest const& request, std::stop_token stop = {});
[[nodiscard]] core::AppResult<DetailScreenPromptResponse> generate_detail_screen_prompt_async(
    std::string_view base_url, std::string_view access_token, DetailScreenPromptRequest const& request, std::stop_token stop = {});

} // namespace velmora::infra::cloud_api
