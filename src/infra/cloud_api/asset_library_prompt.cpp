#include "infra/cloud_api/asset_library_prompt.h"

#include <chrono>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/cloud_api/media_mime.h"
#include "infra/comfyui/comfyui_client.h"
#include "infra/file_bytes.h"
#include "infra/json/json_record.h"

namespace velmora::infra::cloud_api {

using core::AppResult;

namespace {

struct AssetLibraryPromptResponse {
    std::string prompt;

    static constexpr auto kJson = json::json_record("AssetLibraryPromptResponse", json::RecordLayout::Object,
        json::json_field("prompt", &AssetLibraryPromptResponse::prompt, json::read_string, json::Presence::Required));
};

struct AssetRequest {
    std::string_view path;
    std::chrono::seconds timeout;
    std::string_view fallback_file_name;
    std::string_view (*guess_mime)(std::string_view);
    std::string_view read_failed;
    std::string_view send_failed;
};

constexpr AssetRequest kImageRequest {
    kAssetImagePromptPath, std::chrono::seconds(180), "image.png", guess_image_mime, kReadAssetImageFailed, kAnalyzeAssetImageFailed};
constexpr AssetRequest kVideoRequest {kAssetVideoPromptPath, std::chrono::seconds(300), "ref.mp4", guess_multipart_main_mime,
    kReadAssetVideoFailed, kAnalyzeAssetVideoFailed};

AppResult<std::string> analyze(AssetRequest const& kind, std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language)
{
    auto bytes = read_file_bytes(file);
    if (!bytes)
        return core::format_error(kind.read_failed, bytes.error().message);
    auto file_name = file.filename().string();
    if (!core::is_valid_utf8(file_name) || file_name.empty())
        file_name = kind.fallback_file_name;
    auto const content_type = std::string(kind.guess_mime(file_name));

    http::MultipartForm form;
    form.add_file("media", file_name, std::move(*bytes), content_type);
    if (prompt_language && !core::trim_unicode(*prompt_language).empty())
        form.add_text("promptLanguage", std::string(core::trim_unicode(*prompt_language)));

    auto client = http::HttpClient::build(http::HttpProfile {.total_timeout = kind.timeout}, kBuildClientFailed);
    if (!client)
        return std::unexpected(client.error());
    http::HttpRequest request {.method = http::HttpMethod::Post,
        .url = comfyui::trim_trailing_slashes(base_url) + std::string(kind.path),
        .headers = {{"Authorization", fmt::format("Bearer {}", access_token)}},
        .body = std::move(form)};
    auto response = client->send(request);
    if (!response)
        return core::format_error(kind.send_failed, response.error().message);
    return parse_asset_library_prompt_response(*response);
}

} // namespace

AppResult<std::string> parse_asset_library_prompt_response(http::HttpResponse const& response)
{
    if (response.status < 200 || response.status > 299)
        return core::format_error(
            kAssetPromptStatusFailed, response.status, core::first_characters(response.body, kAssetPromptStatusBodyCharacters));
    auto decoded = json::decode_text(response.body, json::read_record<AssetLibraryPromptResponse>);
    if (!decoded)
        return core::format_error(
            kAssetPromptParseFailed, decoded.error().message, core::first_characters(response.body, kAssetPromptParseBodyCharacters));
    return std::move(decoded->prompt);
}

AppResult<std::string> analyze_asset_library_image_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language)
{
    return analyze(kImageRequest, base_url, access_token, file, prompt_language);
}

AppResult<std::string> analyze_asset_library_video_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language)
{
    return analyze(kVideoRequest, base_url, access_token, file, prompt_language);
}

} // namespace velmora::infra::cloud_api
