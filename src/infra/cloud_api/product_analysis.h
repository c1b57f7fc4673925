/*
 * Declares the requests and replies for analysing a product picture and for planning its images. A
 * plan call pairs one MainImageTypesPlanRequest with a PlanEndpoint, which supplies the endpoint
 * and the error text, and answers a MainImageTypesPlanResponse whichever plan is asked for.
 * generate_main_image_types_plan_async is that same call with the main-image endpoint already
 * chosen.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/cloud_api/analysis_request.h"
#include "infra/json/json_record.h"

// A product picture turned into a name and selling points, and the plans of
// main-image types, detail screens and A+ modules.
namespace velmora::infra::cloud_api {

// Both texts are declared Required, unlike the optional fields found in other records of this
// service.
struct ProductImageAnalysisResponse {
    std::string product_name;
    std::string selling_points;

    static constexpr auto kJson = json::json_record("ProductImageAnalysisResponse", json::RecordLayout::ObjectOrArray,
        json::json_field("productName", &ProductImageAnalysisResponse::product_name, json::read_string, json::Presence::Required),
        json::json_field("sellingPoints", &ProductImageAnalysisResponse::selling_points, json::read_string, json::Presence::Required));
};

// Sends `platform` "taobao", the whole picture as `image` and the trimmed
// language when one is left.
[[nodiscard]] core::AppResult<ProductImageAnalysisResponse> analyze_product_image_async(std::string_view base_url,
    std::string_view access_token, std::string const& image_path, std::optional<std::string> const& generation_language,
    std::stop_token stop = {});

// One choice offered to the planner. The request code writes label and value into the form's JSON
// by hand, so a field added to kJson alone would not be sent.
struct MainImageTypePlanCandidateItem {
    std::string label;
    std::string value;

    static constexpr auto kJson = json::json_record("MainImageTypePlanCandidateItem", json::RecordLayout::ObjectOrArray,
        json::json_field("label", &MainImageTypePlanCandidateItem::label, json::read_string, json::Presence::Required),
        json::json_field("value", &MainImageTypePlanCandidateItem::value, json::read_string, json::Presence::Required));
};

struct MainImageTypesPlanRequest {
    std::string platform;
    std::string product_name;
    std::string selling_points;
    // Trimmed before use; when it names no regular file, the plan is requested without a picture.
    std::string product_image_path;
    std::vector<MainImageTypePlanCandidateItem> candidates;
    // Left out of the form when unset. A set value is sent as decimal text, zero included.
    std::optional<std::uint32_t> plan_count;
    std::optional<std::string> prompt_language;
};

// The reply shared by the plans, an ordered list of strings under the required key "values".
struct MainImageTypesPlanResponse {
    std::vector<std::string> values;

    static constexpr auto kJson = json::json_record("MainImageTypesPlanResponse", json::RecordLayout::ObjectOrArray,
        json::json_field("values", &MainImageTypesPlanResponse::values, json::read_string_list, json::Presence::Required));
};

// The three plans share one form and differ in endpoint and texts.
struct PlanEndpoint {
    AnalysisEndpoint endpoint;
    // A format text with one {} for the cause. It is a view, so it must outlive the PlanEndpoint;
    // the constants below use literals, which do.
    std::string_view serialize_failed;
};

namespace plan_endpoints {

inline constexpr PlanEndpoint kMainImageTypes {
    analysis_endpoints::kMainImageTypesPlan, "failed to serialize main image type candidates: {}"};
inline constexpr PlanEndpoint kDetailImageScreens {
    analysis_endpoints::kDetailImageScreensPlan, "failed to serialize detail screen candidates: {}"};
inline constexpr PlanEndpoint kAmazonAPlusModules {
    analysis_endpoints::kAmazonAPlusModulesPlan, "failed to serialize Amazon A+ module candidates: {}"};

} // namespace plan_endpoints

// The general form of the call: pass kDetailImageScreens or kAmazonAPlusModules to get those
// plans, since only the main-image plan has its own wrapper here.
[[nodiscard]] core::AppResult<MainImageTypesPlanResponse> request_image_plan_async(PlanEndpoint const& plan, std::string_view base_url,
    std::string_view access_token, MainImageTypesPlanRequest const& request, std::stop_token stop = {});
[[nodiscard]] core::AppResult<MainImageTypesPlanResponse> generate_main_image_types_plan_async(
    std::string_view base_url, std::string_view access_token, MainImageTypesPlanRequest const& request, std::stop_token stop = {});

} // namespace velmora::infra::cloud_api
