#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// The still picture of a video card: one JPEG frame beside the video, made once.
namespace velmora::api::video_poster {

using namespace infra::json::records;

inline constexpr std::string_view kVideoMissing = "视频文件不存在。";
inline constexpr std::string_view kVideoFolderUnknown = "无法解析视频所在目录。";
inline constexpr std::string_view kExtractFrameFailed = "ffmpeg 在 t={}s 抽帧失败（{}）。";
inline constexpr std::string_view kPosterMissing = "生成视频封面失败。";
inline constexpr std::string_view kPosterTime = "0.500";
inline constexpr std::string_view kFallbackStem = "video";
inline constexpr std::string_view kTargetVideoPoster = "velmora_ai_lib::api::video_poster";
inline constexpr std::string_view kWarnFrameFailed = "video poster of {} not made: {}";

struct ExtractAssetLibraryVideoPosterPayload {
    std::string video_path;

    static constexpr auto kJson = json_record("ExtractAssetLibraryVideoPosterPayload", RecordLayout::ObjectOrArray,
        json_field("videoPath", &ExtractAssetLibraryVideoPosterPayload::video_path, infra::json::read_path, Presence::Required));
};

// "{stem}.poster.jpg" beside the video: returned as it is when present and
// not empty, else made from the frame at 0.5 s.
[[nodiscard]] core::AppResult<std::string> extract_asset_library_video_poster(ExtractAssetLibraryVideoPosterPayload const& payload);

} // namespace velmora::api::video_poster
