#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/http_client.h"

// The cloud analysis that turns an asset file into a reusable prompt. Every
// failure is a text meant to be stored with the asset.
namespace velmora::infra::cloud_api {

inline constexpr std::string_view kAssetImagePromptPath = "/analysis/asset-library-image-prompt";
inline constexpr std::string_view kAssetVideoPromptPath = "/analysis/asset-library-video-prompt";
inline constexpr std::string_view kReadAssetImageFailed = "failed to read image file: {}";
inline constexpr std::string_view kReadAssetVideoFailed = "failed to read video file: {}";
inline constexpr std::string_view kBuildClientFailed = "failed to build cloud api client: {}";
inline constexpr std::string_view kAnalyzeAssetImageFailed = "failed to analyze asset library image: {}";
inline constexpr std::string_view kAnalyzeAssetVideoFailed = "failed to analyze asset library video: {}";
inline constexpr std::string_view kAssetPromptStatusFailed = "cloud asset library prompt failed ({}): {}";
inline constexpr std::string_view kAssetPromptParseFailed = "failed to parse asset library prompt response: {}; body={}";
inline constexpr std::size_t kAssetPromptStatusBodyCharacters = 1200;
inline constexpr std::size_t kAssetPromptParseBodyCharacters = 240;

// The prompt of a reply, or why there is none.
[[nodiscard]] core::AppResult<std::string> parse_asset_library_prompt_response(http::HttpResponse const& response);

// Sends the whole file as the `media` part, with `promptLanguage` when it is
// not blank; the token goes only into the Authorization header.
[[nodiscard]] core::AppResult<std::string> analyze_asset_library_image_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language);
[[nodiscard]] core::AppResult<std::string> analyze_asset_library_video_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language);

} // namespace velmora::infra::cloud_api
