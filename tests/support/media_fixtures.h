#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora::testing {

enum class Sound { None, Tone };

// A 64x64 H.264 clip of `seconds` made by the system's ffmpeg at `path`, with
// a sine tone as AAC when asked.
std::filesystem::path make_clip(std::filesystem::path const& path, std::string_view seconds, Sound sound = Sound::None);

// A test-pattern video as the system's ffmpeg makes it.
struct ClipSpec {
    std::string_view seconds;
    // "{width}x{height}".
    std::string_view size = "64x64";
    // A sine tone as AAC of this length, none when empty.
    std::string_view sound_seconds = {};
    // Frames from one key frame to the next ("-g"), the encoder's own when empty.
    std::string_view key_frame_interval = {};
};
std::filesystem::path make_clip(std::filesystem::path const& path, ClipSpec const& spec);

// An MPEG-TS clip of two test patterns of `seconds` each, the second of
// another size and following the first in time: one stream whose frames
// change size midway.
std::filesystem::path make_clip_changing_size(
    std::filesystem::path const& path, std::string_view seconds, std::string_view first_size, std::string_view second_size);

// A shell script standing in for a tool: `body` after "#!/bin/sh", with `mode`.
std::filesystem::path write_tool_script(std::filesystem::path const& path, std::string const& body, mode_t mode = 0755);

} // namespace velmora::testing
