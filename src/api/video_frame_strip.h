#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// The frame strip of a short video: frames taken every half second, laid out
// in a grid of equal cells and padded to a black square, saved as one PNG in
// the ".tmp" folder beside the video or in the folder the caller names.
namespace velmora::api::paths {

using namespace infra::json::records;

inline constexpr std::string_view kStripVideoPathEmpty = "视频路径不能为空。";
inline constexpr std::string_view kStripDurationOutOfRange = "视频时长须在 {}～{} 秒之间（当前约 {:.2f} 秒），任务未创建。";
inline constexpr std::string_view kStripOutputFolderFailed = "创建逐帧输出目录失败: {}";
inline constexpr std::string_view kStripFrameFolderFailed = "创建抽帧临时目录失败: {}";
inline constexpr std::string_view kStripFrameMissing = "ffmpeg 未生成抽帧文件（t={:.3f}s）：{}";
inline constexpr std::string_view kStripLastFrameMissing = "ffmpeg 未生成最后一帧图片（{}）。";
inline constexpr std::string_view kStripNoFrames = "没有可拼合的抽帧图片。";
inline constexpr std::string_view kStripFrameUnreadable = "读取抽帧图片失败 {}: {}";
inline constexpr std::string_view kStripSaveFailed = "保存逐帧拼合图失败: {}";
inline constexpr std::string_view kStripTimeLimitReached = "抽帧拼合超过 {:g} 秒仍未完成，已停止。";

// Accepted durations, inclusive, and the whole seconds the refusal names.
inline constexpr double kShortestStripSeconds = 1.999;
inline constexpr double kLongestStripSeconds = 15.001;
inline constexpr int kShortestStripShownSeconds = 2;
inline constexpr int kLongestStripShownSeconds = 15;
inline constexpr double kStripStepSeconds = 0.5;
inline constexpr double kStripTimeTolerance = 0.000001;
inline constexpr double kStripCellLongSide = 480;
// The whole strip, checked between frame runs and binding the running one:
// three times the limit of one frame run, so that a slow frame may take its
// full limit and a loaded machine still finishes a short clip.
inline constexpr std::chrono::milliseconds kStripTimeLimit = std::chrono::minutes(3);

struct BuildVideoFrameStripPngPayload {
    std::string source_video_path;
    // A folder, or "0" or "1" (or nothing) for the video's own folder.
    std::string output_dir_raw;

    static constexpr auto kJson = json_record("BuildVideoFrameStripPngPayload", RecordLayout::ObjectOrArray,
        json_field("sourceVideoPath", &BuildVideoFrameStripPngPayload::source_video_path, infra::json::read_path, Presence::Required),
        json_field("outputDirRaw", &BuildVideoFrameStripPngPayload::output_dir_raw, infra::json::read_path, Presence::Required));
};

struct BuildVideoFrameStripPngResult {
    std::string composite_absolute_path;
    double duration_sec = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    std::uint32_t grid_cols = 0;

    static constexpr auto kJson = json_record("BuildVideoFrameStripPngResult", RecordLayout::Object,
        json_field(
            "compositeAbsolutePath", &BuildVideoFrameStripPngResult::composite_absolute_path, infra::json::read_string, Presence::Required),
        json_field("durationSec", &BuildVideoFrameStripPngResult::duration_sec, infra::json::read_f64, Presence::Required),
        json_field("cellWidth", &BuildVideoFrameStripPngResult::cell_width, infra::json::read_u32, Presence::Required),
        json_field("cellHeight", &BuildVideoFrameStripPngResult::cell_height, infra::json::read_u32, Presence::Required),
        json_field("gridCols", &BuildVideoFrameStripPngResult::grid_cols, infra::json::read_u32, Presence::Required));
};

struct StripCell {
    std::uint32_t width;
    std::uint32_t height;

    bool operator==(StripCell const&) const = default;
};

// Where one frame is taken: arguments before and after the input.
struct FrameSeek {
    std::vector<std::string> before_input;
    std::vector<std::string> after_input;

    bool operator==(FrameSeek const&) const = default;
};

// Columns of the grid for a video of `width` x `height`: 6 when square, more
// the taller and fewer the wider it is.
std::uint32_t strip_grid_columns(std::uint32_t width, std::uint32_t height);
// A cell of the video's shape whose long side is 480 px.
StripCell strip_cell_size(std::uint32_t width, std::uint32_t height);
// Refuses a duration outside 1.999 to 15.001 s.
[[nodiscard]] core::AppResult<void> check_strip_duration(double duration);
// Every half second up to the duration, to the millisecond, none twice.
std::vector<double> collect_video_strip_seek_times(double duration);
// The ways to the last frame once the seek to its time wrote none, in order.
std::vector<FrameSeek> strip_last_frame_fallbacks(double duration);
// The ".tmp" folder inside the named folder, or beside the video for "0",
// "1" or an empty value.
std::filesystem::path resolve_strip_output_directory(std::filesystem::path const& source, std::string_view output_dir_raw);
// Ends with kStripTimeLimitReached past kStripTimeLimit, and with the stop's
// text at a stop request; the running frame run is killed at either.
[[nodiscard]] core::AppResult<BuildVideoFrameStripPngResult> build_video_frame_strip_png_impl(
    std::stop_token stop, BuildVideoFrameStripPngPayload const& payload);
// As above, within `time_limit`.
[[nodiscard]] core::AppResult<BuildVideoFrameStripPngResult> build_video_frame_strip_png_within(
    std::stop_token stop, BuildVideoFrameStripPngPayload const& payload, std::chrono::milliseconds time_limit);

} // namespace velmora::api::paths
