#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "core/media/media_texts.h"

// Cutting a video of 15 s to 3 min into re-encoded parts of at most 15 s,
// written beside each other in a folder without replacing any file there.
namespace velmora::core::media {

using namespace json_table::records;

inline constexpr std::string_view kSegmentEncoder = "libx264";

inline constexpr double kSegmentSeconds = 15;
// Accepted durations D: kShortestSplitSeconds < D <= kLongestSplitSeconds.
inline constexpr double kShortestSplitSeconds = 15.001;
inline constexpr double kLongestSplitSeconds = 180.001;
// A rest of the video this short after a part needs no part of its own.
inline constexpr double kSegmentTailTolerance = 0.001;
inline constexpr double kEmptySegmentSeconds = 0.000001;
// How much longer than planned a written part may measure.
inline constexpr double kSegmentOvershootSeconds = 0.05;

// What to cut and where: paths are trimmed of white space; a blank or absent
// template is kDefaultSegmentNameTemplate.
struct SplitRequest {
    std::string source_path;
    std::string output_dir;
    std::optional<std::string> segment_name_template;
};

struct SplitVideoSegmentFile {
    std::string path;
    std::uint32_t index = 0;
    std::uint32_t start_sec = 0;
    std::uint32_t end_sec = 0;

    bool operator==(SplitVideoSegmentFile const&) const = default;

    static constexpr auto kJson = json_record("SplitVideoSegmentFile", RecordLayout::Object,
        json_field("path", &SplitVideoSegmentFile::path), json_field("index", &SplitVideoSegmentFile::index),
        json_field("startSec", &SplitVideoSegmentFile::start_sec), json_field("endSec", &SplitVideoSegmentFile::end_sec));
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
[[nodiscard]] AppResult<std::vector<SegmentPlanEntry>> plan_video_segments(double duration);

// `name_template` with "{index}", "{start}", "{end}", "{stem}" and "{ext}"
// replaced wherever they occur, in that order.
std::string expand_segment_name_template(
    std::string_view name_template, SegmentPlanEntry const& entry, std::string_view stem, std::string_view extension);

// Whether `name` is one plain file name: no separator, no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

// Ends with the stop's text at a stop request, the running encode killed.
[[nodiscard]] AppResult<std::vector<SplitVideoSegmentFile>> split_video_into_15s_segments(
    std::stop_token stop, SplitRequest const& request);

} // namespace velmora::core::media
