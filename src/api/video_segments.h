#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// Cutting a video of 15 s to 3 min into re-encoded parts of at most 15 s,
// written beside each other in a folder without replacing any file there.
namespace velmora::api::paths {

using namespace infra::json::records;

inline constexpr std::string_view kDefaultSegmentNameTemplate = "分段{index}_{start}至{end}秒_{stem}.{ext}";
inline constexpr std::string_view kSegmentPathsEmpty = "视频路径或输出目录不能为空。";
inline constexpr std::string_view kSegmentFolderUnavailable = "商品目录不存在或不可写入。";
inline constexpr std::string_view kSegmentDurationOutOfRange = "仅支持15秒至3分钟的视频";
inline constexpr std::string_view kSegmentTemplateInvalid = "分段文件名模板无效。";
inline constexpr std::string_view kFfmpegCannotStart = "无法启动 ffmpeg（{}）: {}";
inline constexpr std::string_view kSegmentEncodeFailed = "视频分段编码失败（编码器 {}，输出 {}）: {}";
inline constexpr std::string_view kSegmentFailed = "第 {} 段（{}–{} 秒）: {}";
inline constexpr std::string_view kSegmentNotWritten = "分段输出文件未生成（第 {} 段）。";
inline constexpr std::string_view kSegmentTooLong = "第 {} 段时长约 {:.2f} 秒，超过允许的 {:.0f} 秒上限。";
inline constexpr std::string_view kNoSegments = "未生成任何分段视频。";
inline constexpr std::string_view kSegmentEncoder = "libx264";
inline constexpr std::string_view kFallbackVideoStem = "video";
inline constexpr std::string_view kFallbackVideoExtension = "mp4";

inline constexpr double kSegmentSeconds = 15;
// Accepted durations D: kShortestSplitSeconds < D <= kLongestSplitSeconds.
inline constexpr double kShortestSplitSeconds = 15.001;
inline constexpr double kLongestSplitSeconds = 180.001;
// A rest of the video this short after a part needs no part of its own.
inline constexpr double kSegmentTailTolerance = 0.001;
inline constexpr double kEmptySegmentSeconds = 0.000001;
// How much longer than planned a written part may measure.
inline constexpr double kSegmentOvershootSeconds = 0.05;

struct SplitVideoInto15sSegmentsPayload {
    std::string source_path;
    std::string output_dir;
    std::optional<std::string> segment_name_template;

    static constexpr auto kJson = json_record("SplitVideoInto15sSegmentsPayload", RecordLayout::ObjectOrShortArray,
        json_field("sourcePath", &SplitVideoInto15sSegmentsPayload::source_path, infra::json::read_path, Presence::Required),
        json_field("outputDir", &SplitVideoInto15sSegmentsPayload::output_dir, infra::json::read_path, Presence::Required),
        json_field("segmentNameTemplate", &SplitVideoInto15sSegmentsPayload::segment_name_template, infra::json::read_optional_string));
};

struct SplitVideoSegmentFile {
    std::string path;
    std::uint32_t index = 0;
    std::uint32_t start_sec = 0;
    std::uint32_t end_sec = 0;

    bool operator==(SplitVideoSegmentFile const&) const = default;

    static constexpr auto kJson = json_record("SplitVideoSegmentFile", RecordLayout::Object,
        json_field("path", &SplitVideoSegmentFile::path, infra::json::read_string, Presence::Required),
        json_field("index", &SplitVideoSegmentFile::index, infra::json::read_u32, Presence::Required),
        json_field("startSec", &SplitVideoSegmentFile::start_sec, infra::json::read_u32, Presence::Required),
        json_field("endSec", &SplitVideoSegmentFile::end_sec, infra::json::read_u32, Presence::Required));
};

// One planned part: its index from 1, its bounds in seconds, and the bounds in
// whole seconds that its name shows.
struct SegmentPlanEntry {
    std::uint32_t index = 0;
    double start = 0;
    double end = 0;
    std::uint32_t start_sec = 0;
    std::uint32_t end_sec = 0;
};

// The parts of a video of `duration` seconds: consecutive 15 s parts, the
// last one shorter, a rest up to kSegmentTailTolerance dropped. A duration
// outside the accepted range is refused.
[[nodiscard]] core::AppResult<std::vector<SegmentPlanEntry>> plan_video_segments(double duration);

// `name_template` with "{index}", "{start}", "{end}", "{stem}" and "{ext}"
// replaced wherever they occur, in that order.
std::string expand_segment_name_template(
    std::string_view name_template, SegmentPlanEntry const& entry, std::string_view stem, std::string_view extension);

// Whether `name` is one plain file name: no separator, no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

// Ends with the stop's text at a stop request, the running encode killed.
[[nodiscard]] core::AppResult<std::vector<SplitVideoSegmentFile>> split_video_into_15s_segments_impl(
    std::stop_token stop, SplitVideoInto15sSegmentsPayload const& payload);

} // namespace velmora::api::paths
