#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/media/frame_seek.h"

// Runs of the media tools ffmpeg and ffprobe: each looked up just before it
// starts, given an argument vector and its input on /dev/null, its output
// captured up to a bound, and killed when it overruns its time limit. Media
// paths reach the tools as absolute "file:" URLs, so that no name is read as
// an option or another protocol.
namespace velmora::infra::media {

inline constexpr std::string_view kToolTimedOut = "timed out after {} s";
inline constexpr std::string_view kToolExitCode = "{} 退出码 {}";
inline constexpr std::string_view kFrameNotWritten = "ffmpeg 未写出图片文件：{}";

// Each output stream keeps its first bytes up to this bound.
inline constexpr std::size_t kCaptureLimit = 64 * 1024;

// A run that reaches its limit is hung, not slow.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kFrameTimeLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kSegmentTimeLimit = std::chrono::seconds(600);
inline constexpr std::chrono::milliseconds kMuxTimeLimit = std::chrono::seconds(600);

// What may end a run before its own time limit.
struct RunControl {
    // A stop request kills the tool at once.
    std::stop_token stop {};
    // The tool is killed here when that comes before its own limit.
    std::optional<std::chrono::steady_clock::time_point> deadline {};
};

// How a run that came to its end ended.
struct ToolExit {
    // Absent when a signal ended the tool, the kill at its time limit included.
    std::optional<int> exit_code;
    std::string standard_output;
    std::string standard_error;
    // The limit at which the tool was killed.
    std::optional<std::chrono::milliseconds> timed_out_after;
    // Killed at a stop request.
    bool stopped = false;

    bool succeeded() const { return exit_code == 0; }
    // The code shown for the exit: -1 after a signal.
    int shown_code() const { return exit_code.value_or(-1); }
    // An output stream as text: invalid UTF-8 replaced, white space trimmed.
    std::string output_text() const;
    std::string error_text() const;
    // What went wrong for a failed run: the stop's text or kToolTimedOut
    // when it was killed, else the error text, else the output text, else kToolExitCode.
    std::string failure_detail(std::string_view tool_name) const;
};

// Why a run gave no usable result.
struct ToolFailure {
    enum class Reason {
        // The lookup's text.
        NotFound,
        // The system's error text; `tool` names the executable.
        CannotStart,
        // The tool ended without the result: the stop's text, kToolTimedOut,
        // kToolExitCode or kFrameNotWritten.
        Failed,
    };
    Reason reason;
    std::string message;
    std::filesystem::path tool {};

    // The caller's wording: `cannot_start` receives the system's error text,
    // `failed` stands for Failed; a lookup failure keeps its message.
    core::AppError worded(std::string_view cannot_start, std::string_view failed) const;
};

template <class T>
using ToolResult = std::expected<T, ToolFailure>;

// `path` as the tools are given a media file: "file:" and the absolute path.
std::string media_path_argument(std::string const& path);

// Runs `tool` with `arguments` to its end, killing it after `time_limit` (or
// at the control's deadline or stop). Fails with CannotStart only; any exit,
// the kill included, is returned.
[[nodiscard]] ToolResult<ToolExit> run_media_tool(std::filesystem::path const& tool, std::vector<std::string> const& arguments,
    std::chrono::milliseconds time_limit, RunControl const& control = {});

// Looks `name` ("ffmpeg" or "ffprobe") up and runs it as run_media_tool does;
// a failed lookup is NotFound.
[[nodiscard]] ToolResult<ToolExit> run_tool(
    std::string_view name, std::vector<std::string> const& arguments, std::chrono::milliseconds time_limit, RunControl const& control = {});

// The ffprobe runs, each on one video and within kProbeTimeLimit: the
// container's duration, the indexes of the audio streams, the size of the
// first video stream as "{width}x{height}", and the packets of the first
// video stream counted.
[[nodiscard]] ToolResult<ToolExit> run_duration_probe(std::string const& video);
[[nodiscard]] ToolResult<ToolExit> run_audio_probe(std::string const& video);
[[nodiscard]] ToolResult<ToolExit> run_size_probe(std::string const& video);
[[nodiscard]] ToolResult<ToolExit> run_video_packet_probe(std::string const& video);
// The size of the first video stream and the container's duration from one
// run, one "key=value" line each: "width", "height", "duration".
[[nodiscard]] ToolResult<ToolExit> run_duration_and_size_probe(std::string const& video);

// One part of a video, from `start` to `end` seconds of the source.
struct SegmentCut {
    double start;
    double end;
    enum class Sound { Kept, Dropped } sound;
};

// Re-encodes the cut of `video` (H.264, AAC) into `output`, whose extension
// names the container; the source is decoded from its start and trimmed by
// filters. Within kSegmentTimeLimit.
[[nodiscard]] ToolResult<ToolExit> run_segment_encode(
    std::string const& video, SegmentCut const& cut, std::string const& output, RunControl const& control = {});

// Whether `video` has an audio stream: ffprobe lists at least one.
[[nodiscard]] ToolResult<bool> probe_has_audio_stream(std::string const& video);

// Writes one frame of `input` to the image `output`; `before_input` and
// `after_input` place seeks or filters around "-i". An earlier file at
// `output` is removed first. Succeeds only when a non-empty file was written.
[[nodiscard]] ToolResult<void> run_ffmpeg_extract_one_frame(std::string const& input, std::string const& output,
    std::vector<std::string> const& before_input, std::vector<std::string> const& after_input, RunControl const& control = {});
// As above, with the frame at `seek`.
[[nodiscard]] ToolResult<void> run_ffmpeg_extract_one_frame(
    std::string const& input, std::string const& output, FrameSeek const& seek, RunControl const& control = {});

// Writes `output` with the first video stream of `video` copied and the first
// audio stream of `audio_source`, if any, encoded as AAC, cut to the shorter.
[[nodiscard]] ToolResult<void> run_ffmpeg_mux_audio(std::string const& video, std::string const& audio_source, std::string const& output);

} // namespace velmora::infra::media
