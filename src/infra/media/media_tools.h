#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

// Runs of the media tools ffmpeg and ffprobe: each looked up just before it
// starts, given its input on /dev/null, its output captured up to a bound and
// killed when it overruns its time limit.
namespace velmora::infra::media {

inline constexpr std::string_view kToolTimedOut = "{} 运行超过 {} 秒仍未结束，已被终止。";
inline constexpr std::string_view kToolExitCode = "{} 退出码 {}";
inline constexpr std::string_view kFrameNotWritten = "ffmpeg 未写出图片文件：{}";

// Each output stream keeps its first bytes up to this bound; the rest is read
// and dropped so that the tool never blocks on a full pipe.
inline constexpr std::size_t kCaptureLimit = 64 * 1024;

// A run that reaches its limit is hung, not slow.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kFrameTimeLimit = std::chrono::seconds(120);
inline constexpr std::chrono::milliseconds kMuxTimeLimit = std::chrono::minutes(10);

// How a run that came to its end ended.
struct ToolExit {
    // Absent when a signal ended the tool.
    std::optional<int> exit_code;
    std::string standard_output;
    std::string standard_error;

    bool succeeded() const { return exit_code == 0; }
};

// Why a run gave no usable result.
struct ToolFailure {
    enum class Reason {
        // The lookup's text.
        NotFound,
        // The system's error text.
        CannotStart,
        // kToolTimedOut: the tool was killed.
        TimedOut,
        // The tool ended without the result (kToolExitCode, kFrameNotWritten).
        Failed,
    };
    Reason reason;
    std::string message;

    // The caller's wording: `cannot_start` receives the system's error text,
    // `failed` stands for Failed; the other reasons keep their message.
    core::AppError worded(std::string_view cannot_start, std::string_view failed) const;
};

template <class T>
using ToolResult = std::expected<T, ToolFailure>;

// Runs `tool` with `arguments` to its end, killing it after `time_limit`.
// Fails with CannotStart or TimedOut only; any exit is returned.
[[nodiscard]] ToolResult<ToolExit> run_media_tool(
    std::filesystem::path const& tool, std::vector<std::string> const& arguments, std::chrono::milliseconds time_limit);

// Whether `video` has an audio stream: ffprobe lists at least one.
[[nodiscard]] ToolResult<bool> probe_has_audio_stream(std::string const& video);

// Writes one frame of `input` to the image `output`; `before_input` and
// `after_input` place seeks or filters around "-i". An earlier file at
// `output` is removed first. Succeeds only when a non-empty file was written.
[[nodiscard]] ToolResult<void> run_ffmpeg_extract_one_frame(std::string const& input, std::string const& output,
    std::vector<std::string> const& before_input, std::vector<std::string> const& after_input);

// Writes `output` with the first video stream of `video` copied and the first
// audio stream of `audio_source`, if any, encoded as AAC, cut to the shorter.
[[nodiscard]] ToolResult<void> run_ffmpeg_mux_audio(std::string const& video, std::string const& audio_source, std::string const& output);

} // namespace velmora::infra::media
