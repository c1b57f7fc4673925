#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/media/media_texts.h"

// What the video use cases learn of a video through the media tools: its
// duration, whether it has sound, its picture size and whether it holds a
// picture at all. The texts are the room's own; the tool runs are
// infra::media's.
namespace velmora::core::media {

struct VideoSize {
    std::uint32_t width;
    std::uint32_t height;

    bool operator==(VideoSize const&) const = default;
};

// The duration probe's text: a decimal number, finite and above 0.
[[nodiscard]] AppResult<double> parse_video_duration_text(std::string_view text);
// The size probe's text "{width}x{height}", both non-zero 32-bit decimals.
[[nodiscard]] AppResult<VideoSize> parse_video_size_text(std::string_view text);

[[nodiscard]] AppResult<double> probe_video_duration_secs(std::string const& video);
[[nodiscard]] AppResult<bool> probe_has_audio_stream(std::string const& video);
[[nodiscard]] AppResult<VideoSize> probe_video_size(std::string const& video);
// The duration and the size from one probe run; the duration's failures are
// the result's, worded as probe_video_duration_secs words them, and the
// size's are `size`'s, worded as probe_video_size words them.
struct VideoDurationAndSize {
    double duration;
    AppResult<VideoSize> size;
};
[[nodiscard]] AppResult<VideoDurationAndSize> probe_video_duration_and_size(std::string const& video);
// Whether the first video stream holds at least one packet.
[[nodiscard]] AppResult<bool> probe_has_video_packet(std::string const& video);

} // namespace velmora::core::media
