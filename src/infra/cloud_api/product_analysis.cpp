/*
 * Uploads a product picture for analysis and asks the service for picture plans, both as multipart
 * forms that post_analysis_form sends and turns into the named response record. Local work comes
 * first: a picture that cannot be read, or candidates that cannot be serialized, end the call
 * before anything is sent. The base URL, token and stop token are passed through untouched.
 */
#include "infra/cloud_api/product_analysis.h"

#include "infra/cloud_api/media_mime.h"

namespace velmora::infra::cloud_api {

using core::AppResult;

namespace {

constexpr std::string_view kReadImageFailed = "failed to read image file: {}";
constexpr std::string_view kReadProductImageFailed = "failed to read product image file: {}";

} // namespace

AppResult<ProductImageAnalysisResponse> analyze_product_image_async(std::string_view base_url, std::string_view access_token,
    std::string const& image_path, std::optional<std::string> const& generation_language, std::stop_token stop)
{
    // The picture is required here, so TRY leaves with the read failure before a form exists.
    auto image = TRY(read_file_part("image", image_path, {"image.png", guess_image_mime, kReadImageFailed}));
    http::MultipartForm form;
    form.add_text("platform", "taobao");
    std::move(image).add_to(form);
    add_optional_text(form, "generationLanguage", generation_language);
    return post_analysis_form<ProductImageAnalysisResponse>(
        analysis_endpoints::kProductImage, base_url, access_token, std::move(form), std::move(stop));
}

AppResult<MainImageTypesPlanResponse> request_image_plan_async(PlanEndpoint const& plan, std::string_view base_url,
    std::string_view access_token, MainImageTypesPlanRequest const& request, std::stop_token stop)
{
    // Starting from array() makes an empty candidate list go out as [], where a
    // default-constructed value would be written as null.
    auto candidates = nlohmann::ordered_json::array();
    for (auto const& candidate : request.candidates)
        candidates.push_back({{"label", candidate.label}, {"value", candidate.value}});
    auto candidates_json = TRY(compact_json(candidates, plan.serialize_failed));

    http::MultipartForm form;
    form.add_text("platform", request.platform);
    form.add_text("productName", request.product_name);
    form.add_text("sellingPoints", request.selling_points);
    form.add_text("candidatesJson", std::move(candidates_json));
    if (request.plan_count)
        form.add_text("planCount", std::to_string(*request.plan_count));
    add_optional_text(form, "promptLanguage", request.prompt_language);
    // The picture is optional for a plan. A blank path or one that names no regular file is left
    // out without an error, but a file that exists and then fails to read ends the call.
    auto const image_path = core::trim_unicode(request.product_image_path);
    if (names_regular_file(image_path))
        TRY_VOID(add_file_part(form, "productImage", std::string(image_path), {"product.png", guess_image_mime, kReadProductImageFailed}));
    return post_analysis_form<MainImageTypesPlanResponse>(plan.endpoint, base_url, access_token, std::move(form), std::move(stop));
}

AppResult<MainImageTypesPlanResponse> generate_main_image_types_plan_async(
    std::string_view base_url, std::string_view access_token, MainImageTypesPlanRequest const& request, std::stop_token stop)
{
    return request_image_plan_async(plan_endpoints::kMainImageTypes, base_url, access_token, request, std::move(stop));
}

} // namespace velmora::infra::cloud_api
