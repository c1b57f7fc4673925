#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/media/media_tools.h"

// What the video commands learn of a video through the media tools: its
// duration, whether it has sound, its picture size, and single frames. The
// texts are the commands' own; the tool runs are infra::media's.
namespace velmora::api::paths {

// The source of a video command is not a regular file.
inline constexpr std::string_view kSourceVideoMissing = "源视频不存在或不可读取。";
inline constexpr std::string_view kFfprobeCannotRun = "无法运行 ffprobe: {}";
inline constexpr std::string_view kDurationUnreadable = "无法读取视频时长，请确认文件有效。";
inline constexpr std::string_view kDurationUnparsable = "无法解析视频时长: {}";
inline constexpr std::string_view kAudioUnreadable = "无法检测视频音轨，请确认文件有效。";
inline constexpr std::string_view kSizeUnreadable = "无法读取视频分辨率，请确认文件有效。";
inline constexpr std::string_view kSizeUnparsable = "无法解析视频分辨率: {}";
inline constexpr std::string_view kWidthUnparsable = "无法解析视频宽度: {}";
inline constexpr std::string_view kHeightUnparsable = "无法解析视频高度: {}";

struct VideoSize {
    std::uint32_t width;
    std::uint32_t height;

    bool operator==(VideoSize const&) const = default;
};

// The duration probe's text: a decimal number, finite and above 0.
[[nodiscard]] core::AppResult<double> parse_video_duration_text(std::string_view text);
// The size probe's text "{width}x{height}", both non-zero 32-bit decimals.
[[nodiscard]] core::AppResult<VideoSize> parse_video_size_text(std::string_view text);

[[nodiscard]] core::AppResult<double> probe_video_duration_secs(std::string const& video);
[[nodiscard]] core::AppResult<bool> probe_has_audio_stream(std::string const& video);
[[nodiscard]] core::AppResult<VideoSize> probe_video_size(std::string const& video);
// Whether the first video stream holds at least one packet.
[[nodiscard]] core::AppResult<bool> probe_has_video_packet(std::string const& video);

// Writes one frame of `input` to the image `output` (infra::media's run of
// the same name); true only when a non-empty file was written.
bool run_ffmpeg_extract_one_frame(std::string const& input, std::string const& output, std::vector<std::string> const& before_input,
    std::vector<std::string> const& after_input, infra::media::RunControl const& control = {});

} // namespace velmora::api::paths
