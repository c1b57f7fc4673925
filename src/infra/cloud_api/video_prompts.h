#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/cloud_api/analysis_request.h"
#include "infra/cloud_api/media_mime.h"
#include "infra/http_client.h"

// The script of a product's main video and the prompts and storyboards of the
// spoken commerce, viral replica and product replace videos.
namespace velmora::infra::cloud_api {

inline constexpr std::string_view kMissingReferenceVideo = "缺少参考视频。";
// Pictures the main video script sends besides the product picture, the
// first frame included.
inline constexpr std::size_t kMaxMainVideoScriptPictures = 8;
inline constexpr std::size_t kMaxVideoPromptExtraImages = 3;
// The product picture as the prompt commands send it.
inline constexpr FilePartRule kBaseImageRule {"base.png", guess_image_mime, "failed to read base image file: {}"};

// The entries trimmed of white space, blank ones dropped, order kept.
[[nodiscard]] std::vector<std::string> cleaned_picture_entries(std::vector<std::string> const& entries);

// Walks `entries` until `cap` pictures are taken: URLs are collected, existing
// regular files become `extraProductImage` parts at once, anything else is
// passed over uncounted; the collected URLs follow as `extraProductImageUrls`.
// A read failure names the entry's position, every entry walked counting.
[[nodiscard]] core::AppResult<void> append_capped_extra_pictures(
    http::MultipartForm& form, std::vector<std::string> const& entries, std::size_t cap);

// The shortest text that reads back to `seconds`, never with an exponent
// (15 → "15", 7.5 → "7.5").
[[nodiscard]] std::string duration_seconds_text(double seconds);

struct MainProductVideoScriptRequest {
    std::string base_image_path;
    std::optional<std::string> first_frame_image_path;
    std::vector<std::string> extra_product_image_paths;
    std::vector<std::string> composition_modules;
    std::int32_t duration_seconds = 0;
    std::string generation_language;
    bool narration_enabled = false;
    bool subtitles_enabled = true;
    std::string product_name;
    std::string selling_points;
    std::optional<std::string> prompt_language;
};

struct SpokenCommerceVideoPromptRequest {
    std::string base_image_path;
    std::vector<std::string> extra_product_image_paths;
    std::string product_name;
    std::string selling_points;
    std::string generation_language;
    std::int32_t duration_seconds = 0;
    std::string resolution;
    std::string ratio;
    std::string host_gender_label;
    std::string host_skin_label;
    std::string host_age_label;
    std::string host_race_label;
    std::optional<std::string> prompt_language;
};

struct ViralVideoReplicaStoryboardPromptRequest {
    std::string reference_video_path;
    std::string base_image_path;
    std::vector<std::string> extra_product_image_paths;
    std::optional<std::string> character_image_path;
    std::int32_t duration_seconds = 0;
    std::string product_name;
    std::string selling_points;
    std::optional<std::string> prompt_language;
};

struct VideoProductReplaceStoryboardScriptRequest {
    std::string reference_video_path;
    double duration_seconds = 0;
    std::string replace_subject_name;
};

// The first frame (a URL or a file read without an existence test) and up to
// 8 pictures in all besides the product picture.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_main_product_video_script_async(
    std::string_view base_url, std::string_view access_token, MainProductVideoScriptRequest const& request, std::stop_token stop = {});
// Up to 3 extra pictures.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_spoken_commerce_video_prompt_async(
    std::string_view base_url, std::string_view access_token, SpokenCommerceVideoPromptRequest const& request, std::stop_token stop = {});
// A blank reference video fails before any file is read; a URL is sent as
// text; up to 3 extra pictures; a given character picture must be readable.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_viral_video_replica_storyboard_prompt_async(std::string_view base_url,
    std::string_view access_token, ViralVideoReplicaStoryboardPromptRequest const& request, std::stop_token stop = {});
// The video path is read as given.
[[nodiscard]] core::AppResult<ProductScenePromptResponse> generate_video_product_replace_storyboard_script_async(std::string_view base_url,
    std::string_view access_token, VideoProductReplaceStoryboardScriptRequest const& request, std::stop_token stop = {});

} // namespace velmora::infra::cloud_api
