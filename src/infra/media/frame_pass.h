#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "infra/media/frame_seek.h"
#include "infra/media/media_tools.h"

// Several frames of one video from a single ffmpeg run: the input is decoded
// once, each wanted frame has its own branch of one filter graph, and the
// branches come out as one numbered sequence of images, so that N frames
// cost one decode instead of N decodes from the start.
namespace velmora::infra::media {

// The whole clip is decoded, not one frame: the bound of a segment encode.
inline constexpr std::chrono::milliseconds kFramePassTimeLimit = kSegmentTimeLimit;
inline constexpr std::string_view kFramePassBadSeek = "seek time is not a decimal number of seconds: {}";
inline constexpr std::string_view kFramePassUnreadable = "the pass did not say which seek each image answers";

// One wanted frame: the first at or after `seek` seconds ("1.500"), the one
// the seek "-ss" after the input picks, written to the image `output`.
struct FrameAtSeek {
    std::string seek;
    std::string output;
};

// The frame of `seek` written to `output`, when a pass can take it: only a
// seek made by FrameSeek::at decodes the input up to its frame.
std::optional<FrameAtSeek> frame_at_seek(FrameSeek const& seek, std::string output);

// Told of each image of a pass as soon as it is whole, while the run goes on.
using PassImageWritten = std::function<void(std::filesystem::path const& image)>;

// Decodes `input` once and writes every frame the per-frame extraction with
// "-ss" after "-i" would write, pixel for pixel, as a PNG image at its
// output; a seek past the last frame writes nothing. Earlier files at the
// outputs are removed first. The files are whole only when the run
// succeeded. `control` ends the run early. `written`, when given, is called
// on a thread of the pass with each image the run writes, in the order
// written and under a name of the run's own that is gone once the function
// returns; its last call comes before the function returns.
[[nodiscard]] ToolResult<void> run_ffmpeg_extract_frames_in_one_pass(
    std::string const& input, std::span<FrameAtSeek const> frames, RunControl const& control = {}, PassImageWritten const& written = {});

} // namespace velmora::infra::media
