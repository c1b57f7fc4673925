/*
 * Builds the forms for two prompt requests and posts each to its own endpoint, both answering with
 * the same one-field record. The base image, and in the first request the reference image, is read
 * before the form is started, while later pictures are read as they are added. Any read failure
 * returns at once, so a partly filled form is dropped and never posted.
 */
#include "infra/cloud_api/model_display_prompts.h"

#include "infra/cloud_api/media_mime.h"
#include "infra/cloud_api/product_set_prompts.h"
#include "infra/cloud_api/video_prompts.h"

namespace velmora::infra::cloud_api {

using core::AppResult;

namespace {

// "reference.png" is sent as the file name only when the path yields none that is usable.
constexpr FilePartRule kReferenceImageRule {"reference.png", guess_image_mime, "failed to read reference image file: {}"};
constexpr FilePartRule kSceneImageRule {"scene.png", guess_image_mime, "failed to read scene image file: {}"};

} // namespace

AppResult<ProductScenePromptResponse> generate_ecom_model_display_prompt_async(
    std::string_view base_url, std::string_view access_token, EcomModelDisplayPromptRequest const& request, std::stop_token stop)
{
    // Reading is split from adding so that the text fields can come first in the form although the
    // files are read before it exists. With both files unreadable, the base image's failure is the
    // one reported.
    auto base_image = TRY(read_file_part("baseImage", request.base_image_path, kBaseImageRule));
    auto reference_image = TRY(read_file_part("referenceImage", request.reference_image_path, kReferenceImageRule));
    http::MultipartForm form;
    form.add_text("productName", request.product_name);
    form.add_text("sellingPoints", request.selling_points);
    // Adding consumes the part, so neither picture may be used after these two lines.
    std::move(base_image).add_to(form);
    std::move(reference_image).add_to(form);
    add_optional_text(form, "promptLanguage", request.prompt_language);
    // Without a scene path the field is left out; with one, a failed read fails the whole request
    // instead of sending it without the scene.
    if (request.scene_image_path)
        TRY_VOID(add_file_part(form, "sceneImage", *request.scene_image_path, kSceneImageRule));
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kEcomModelDisplayPrompt, base_url, access_token, std::move(form), std::move(stop));
}

AppResult<ProductScenePromptResponse> generate_selling_point_conversion_prompt_async(
    std::string_view base_url, std::string_view access_token, SellingPointConversionPromptRequest const& request, std::stop_token stop)
{
    // Cleaned up front, so blank entries never reach the helper that adds the extra pictures
    // below.
    auto const extras = cleaned_picture_entries(request.extra_product_image_paths);
    auto base_image = TRY(read_file_part("baseImage", request.base_image_path, kBaseImageRule));
    http::MultipartForm form;
    form.add_text("platformId", request.platform_id);
    form.add_text("generationLanguage", request.generation_language);
    form.add_text("aspectRatio", request.aspect_ratio);
    form.add_text("productName", request.product_name);
    form.add_text("targetSellingPoint", request.target_selling_point);
    std::move(base_image).add_to(form);
    add_optional_text(form, "promptLanguage", request.prompt_language);
    // The empty last argument stands for the reference pictures, which this request does not have.
    // The result must be checked, as adding the extras can fail.
    TRY_VOID(append_product_set_prompt_image_fields(form, extras, {}));
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kSellingPointConversionPrompt, base_url, access_token, std::move(form), std::move(stop));
}

} // namespace velmora::infra::cloud_api
