#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "core/media/media_texts.h"
#include "infra/media/frame_seek.h"

// The frame strip of a short video: frames taken every half second, laid out
// in a grid of equal cells and padded to a black square, saved as one PNG in
// the ".tmp" folder beside the video or in the folder the caller names.
namespace velmora::core::media {

using namespace json_table::records;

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

// The video, and a folder or "0" or "1" (or nothing) for the video's own folder.
struct StripRequest {
    std::string source_video_path;
    std::string output_dir_raw;
};

struct BuildVideoFrameStripPngResult {
    std::string composite_absolute_path;
    double duration_sec = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    std::uint32_t grid_cols = 0;

    static constexpr auto kJson = json_record("BuildVideoFrameStripPngResult", RecordLayout::Object,
        json_field("compositeAbsolutePath", &BuildVideoFrameStripPngResult::composite_absolute_path),
        json_field("durationSec", &BuildVideoFrameStripPngResult::duration_sec),
        json_field("cellWidth", &BuildVideoFrameStripPngResult::cell_width),
        json_field("cellHeight", &BuildVideoFrameStripPngResult::cell_height),
        json_field("gridCols", &BuildVideoFrameStripPngResult::grid_cols));
};

struct StripCell {
    std::uint32_t width;
    std::uint32_t height;

    bool operator==(StripCell const&) const = default;
};

// Columns of the grid for a video of `width` x `height`: 6 when square, more
// the taller and fewer the wider it is.
std::uint32_t strip_grid_columns(std::uint32_t width, std::uint32_t height);
// A cell of the video's shape whose long side is 480 px.
StripCell strip_cell_size(std::uint32_t width, std::uint32_t height);
// Refuses a duration outside 1.999 to 15.001 s.
[[nodiscard]] AppResult<void> check_strip_duration(double duration);
// Every half second up to the duration, to the millisecond, none twice.
std::vector<double> collect_video_strip_seek_times(double duration);
// The ways to the last frame once the seek to its time wrote none, in order.
std::vector<infra::media::FrameSeek> strip_last_frame_fallbacks(double duration);
// The ".tmp" folder inside the named folder, or beside the video for "0",
// "1" or an empty value.
std::filesystem::path resolve_strip_output_directory(std::filesystem::path const& source, std::string_view output_dir_raw);

// Ends with kStripTimeLimitReached past `time_limit`, and with the stop's
// text at a stop request; the running frame run is killed at either.
[[nodiscard]] AppResult<BuildVideoFrameStripPngResult> build_video_frame_strip(
    std::stop_token stop, StripRequest const& request, std::chrono::milliseconds time_limit = kStripTimeLimit);

} // namespace velmora::core::media
