#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

// The cloud analysis that turns an asset file into a reusable prompt. Every
// failure is a text meant to be stored with the asset.
namespace velmora::infra::cloud_api {

inline constexpr std::string_view kReadAssetImageFailed = "failed to read image file: {}";
inline constexpr std::string_view kReadAssetVideoFailed = "failed to read video file: {}";

// Sends the whole file as the `media` part, with `promptLanguage` when it is
// not blank; the token goes only into the Authorization header.
[[nodiscard]] core::AppResult<std::string> analyze_asset_library_image_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language);
[[nodiscard]] core::AppResult<std::string> analyze_asset_library_video_prompt(std::string_view base_url, std::string_view access_token,
    std::filesystem::path const& file, std::optional<std::string_view> prompt_language);

} // namespace velmora::infra::cloud_api
