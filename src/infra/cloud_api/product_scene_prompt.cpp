/*
 * Builds a form from a base picture and a scene picture and posts it for a scene prompt.
 */
#include "infra/cloud_api/product_scene_prompt.h"

#include "infra/cloud_api/media_mime.h"

namespace velmora::infra::cloud_api {

core::AppResult<ProductScenePromptResponse> generate_product_scene_prompt_async(std::string_view base_url, std::string_view access_token,
    std::string const& base_image_path, std::string const& scene_image_path, std::optional<std::string> const& prompt_language,
    std::stop_token stop)
{
    http::MultipartForm form;
    // Both pictures are required. The base picture is read first, so when neither can be read its
    // failure is the one reported, and nothing is sent.
    TRY_VOID(add_file_part(form, "baseImage", base_image_path, {"base.png", guess_image_mime, "failed to read base image file: {}"}));
    TRY_VOID(add_file_part(form, "sceneImage", scene_image_path, {"scene.png", guess_image_mime, "failed to read scene image file: {}"}));
    add_optional_text(form, "promptLanguage", prompt_language);
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kProductScenePrompt, base_url, access_token, std::move(form), std::move(stop));
}

} // namespace velmora::infra::cloud_api
