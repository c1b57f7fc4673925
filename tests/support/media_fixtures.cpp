#include "support/media_fixtures.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "infra/child_process.h"
#include "infra/media/ffmpeg.h"
#include "support/temp_dir.h"

namespace velmora::testing {

std::filesystem::path make_clip(std::filesystem::path const& path, std::string_view seconds, Sound sound)
{
    // A tone gets the same length as the video, which makes the overload below add "-shortest";
    // without one the empty length leaves out the audio input.
    return make_clip(path, ClipSpec {.seconds = seconds, .sound_seconds = sound == Sound::Tone ? seconds : std::string_view()});
}

std::filesystem::path make_clip(std::filesystem::path const& path, ClipSpec const& spec)
{
    std::vector<std::string> arguments {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
        fmt::format("testsrc=duration={}:size={}:rate=25", spec.seconds, spec.size)};
    // The second input has to come before the output options, because ffmpeg applies an option to
    // the next file named after it.
    if (!spec.sound_seconds.empty())
        arguments.insert(
            arguments.end(), {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", spec.sound_seconds), "-c:a", "aac"});
    // Sound of the video's length ends with it; any other keeps its own.
    if (spec.sound_seconds == spec.seconds)
        arguments.emplace_back("-shortest");
    if (!spec.key_frame_interval.empty())
        arguments.insert(arguments.end(), {"-g", std::string(spec.key_frame_interval)});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
    auto const made = infra::child_process::run({infra::ffmpeg::ffmpeg_path().value(), arguments});
    EXPECT_TRUE(made && made->succeeded()) << (made ? made->standard_error : made.error().message);
    return path;
}

std::filesystem::path make_clip_changing_size(
    std::filesystem::path const& path, std::string_view seconds, std::string_view first_size, std::string_view second_size)
{
    // MPEG-TS parts can be joined byte by byte. With `seconds` "2" the first part starts at 0 and
    // the second at 2, so the timestamps run on across the join.
    std::string joined;
    for (auto const& [size, offset] : {std::pair {first_size, std::string_view("0")}, std::pair {second_size, seconds}}) {
        auto const part = path.string() + ".part.ts";
        auto const made = infra::child_process::run({infra::ffmpeg::ffmpeg_path().value(),
            {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                fmt::format("testsrc=duration={}:size={}:rate=25", seconds, size), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                "-output_ts_offset", std::string(offset), part}});
        EXPECT_TRUE(made && made->succeeded()) << (made ? made->standard_error : made.error().message);
        joined += read_file(part);
        std::filesystem::remove(part);
    }
    write_file(path, joined);
    return path;
}

std::filesystem::path write_tool_script(std::filesystem::path const& path, std::string const& body, mode_t mode)
{
    // The mode is set by chmod after writing, so the umask does not trim it; 0644 gives a script
    // that cannot be executed.
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return path;
}

} // namespace velmora::testing
