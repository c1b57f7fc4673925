/*
 * Sends one asset file to the cloud and returns the prompt text from its reply. The image and
 * video entry points differ only in the endpoint, file rule and read-failure text they hand to one
 * shared helper, which builds the form, posts it and unwraps the record. A file that cannot be
 * read ends the call before anything is sent.
 */
#include "infra/cloud_api/asset_library_prompt.h"

#include "infra/cloud_api/analysis_request.h"
#include "infra/cloud_api/media_mime.h"

namespace velmora::infra::cloud_api {

using core::AppResult;

namespace {

struct AssetLibraryPromptResponse {
    std::string prompt;

    // Accepts an object only, unlike `ProductScenePromptResponse`, whose layout also admits an
    // array.
    static constexpr auto kJson = json::json_record("AssetLibraryPromptResponse", json::RecordLayout::Object,
        json::json_field("prompt", &AssetLibraryPromptResponse::prompt, json::read_string, json::Presence::Required));
};

AppResult<std::string> analyze(AnalysisEndpoint const& endpoint, FilePartRule const& rule, std::string_view base_url,
    std::string_view access_token, std::filesystem::path const& file, std::optional<std::string_view> prompt_language)
{
    http::MultipartForm form;
    TRY_VOID(add_file_part(form, "media", file, rule));
    // No language means no field; a blank one such as "  " gets this far but is dropped by the
    // trimming helper.
    if (prompt_language)
        add_optional_text(form, "promptLanguage", std::string(*prompt_language));
    auto reply = TRY(post_analysis_form<AssetLibraryPromptResponse>(endpoint, base_url, access_token, std::move(form)));
    return std::move(reply.prompt);
}

} // namespace

AppResult<std::string> analyze_asset_library_image_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language)
{
    return analyze(analysis_endpoints::kAssetLibraryImagePrompt, {"image.png", guess_image_mime, kReadAssetImageFailed}, base_url,
        access_token, file, prompt_language);
}

AppResult<std::string> analyze_asset_library_video_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language)
{
    // The guesser must know videos: "clip.MOV" goes out as video/quicktime, while the image
    // guesser would label it image/png.
    return analyze(analysis_endpoints::kAssetLibraryVideoPrompt, {"ref.mp4", guess_multipart_main_mime, kReadAssetVideoFailed}, base_url,
        access_token, file, prompt_language);
}

} // namespace velmora::infra::cloud_api
