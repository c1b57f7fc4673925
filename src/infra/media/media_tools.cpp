/*
 * Builds the argument vectors for ffprobe and ffmpeg and sorts the end of each child process into
 * a ToolExit or a ToolFailure. The named runs pass through run_tool, which finds the executable,
 * and then run_media_tool, which applies the deadline and starts it. The probes and the segment
 * encode hand back the plain exit, so their callers must ask succeeded() themselves. The functions
 * returning a bool or nothing send the exit through require_success first, which turns a bad exit
 * into a failure.
 */
#include "infra/media/media_tools.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.h"
#include "infra/background/job_group.h"
#include "infra/child_process.h"
#include "infra/media/ffmpeg.h"

namespace velmora::infra::media {

namespace fs = std::filesystem;

namespace {

ToolFailure failure(ToolFailure::Reason reason, std::string message, fs::path tool = {})
{
    return ToolFailure {reason, std::move(message), std::move(tool)};
}

// Bytes are repaired before trimming because the capture bound can cut a stream in the middle of a
// multi-byte character.
std::string tool_text(std::string_view bytes) { return std::string(core::trim_unicode(core::to_valid_utf8(bytes))); }

std::string seconds_text(std::chrono::milliseconds duration)
{
    // "{:g}" drops trailing zeros: 30000 ms reads "30" and 2500 ms reads "2.5".
    return fmt::format("{:g}", std::chrono::duration<double>(duration).count());
}

// A run that ended with any exit but 0 as Failed.
ToolResult<ToolExit> require_success(ToolResult<ToolExit> exit, std::string_view name)
{
    if (!exit || exit->succeeded())
        return exit;
    // A killed tool has no exit code, so the stop and the time limit are asked about first;
    // otherwise both would be reported as exit code -1. Unlike failure_detail, the message leaves
    // out the tool's own error text.
    if (exit->stopped)
        return std::unexpected(failure(ToolFailure::Reason::Failed, std::string(background::kStoppedAtExit)));
    auto message = exit->timed_out_after ? fmt::format(fmt::runtime(kToolTimedOut), seconds_text(*exit->timed_out_after))
                                         : fmt::format(fmt::runtime(kToolExitCode), name, exit->shown_code());
    return std::unexpected(failure(ToolFailure::Reason::Failed, std::move(message)));
}

ToolResult<ToolExit> run_probe(std::vector<std::string> arguments)
{
    // Goes in front of the caller's options and limits ffprobe's log to errors. Probes take no
    // RunControl, so only kProbeTimeLimit ends them early.
    arguments.insert(arguments.begin(), {"-v", "error"});
    return run_tool("ffprobe", arguments, kProbeTimeLimit);
}

bool is_non_empty_file(fs::path const& path)
{
    std::error_code error;
    // The last test is needed because file_size returns the largest possible value on an error,
    // which would pass as non-empty.
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

std::string six_decimals(double seconds) { return fmt::format("{:.6f}", seconds); }

} // namespace

std::string ToolExit::output_text() const { return tool_text(standard_output); }

std::string ToolExit::error_text() const { return tool_text(standard_error); }

std::string ToolExit::failure_detail(std::string_view tool_name) const
{
    if (stopped)
        return std::string(background::kStoppedAtExit);
    if (timed_out_after)
        return fmt::format(fmt::runtime(kToolTimedOut), seconds_text(*timed_out_after));
    if (auto text = error_text(); !text.empty())
        return text;
    if (auto text = output_text(); !text.empty())
        return text;
    return fmt::format(fmt::runtime(kToolExitCode), tool_name, shown_code());
}

core::AppError ToolFailure::worded(std::string_view cannot_start, std::string_view failed) const
{
    switch (reason) {
    case Reason::CannotStart: return core::AppError {fmt::format(fmt::runtime(cannot_start), message)};
    case Reason::Failed: return core::AppError {std::string(failed)};
    case Reason::NotFound: break;
    }
    return core::AppError {message};
}

std::string media_path_argument(std::string const& path)
{
    std::error_code error;
    auto absolute = fs::absolute(fs::path(path), error);
    // If the absolute path can't be formed, the path goes in as given, still behind "file:". A
    // file "-a.mp4" in /v becomes "file:/v/-a.mp4", which can't be read as an option.
    return "file:" + (error ? path : absolute.string());
}

ToolResult<ToolExit> run_media_tool(
    fs::path const& tool, std::vector<std::string> const& arguments, std::chrono::milliseconds time_limit, RunControl const& control)
{
    if (control.deadline) {
        // Rounded up, so a remainder of 2.3 ms gives the tool 3 ms. A deadline already past gives
        // 0, and one 90 s away leaves a 60 s limit as it is. The clamp needs a time_limit that
        // isn't negative.
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(*control.deadline - std::chrono::steady_clock::now());
        time_limit = std::clamp(left, std::chrono::milliseconds(0), time_limit);
    }
    auto finished = child_process::run({tool, arguments}, child_process::Limits {time_limit, kCaptureLimit, control.stop});
    if (!finished)
        return std::unexpected(failure(ToolFailure::Reason::CannotStart, finished.error().message, tool));
    ToolExit exit {finished->exit_code, std::move(finished->standard_output), std::move(finished->standard_error), std::nullopt};
    // This is the limit after the deadline shortened it, so the failure text names the time the
    // tool really had.
    if (finished->timed_out)
        exit.timed_out_after = time_limit;
    exit.stopped = finished->stopped;
    return exit;
}

ToolResult<ToolExit> run_tool(
    std::string_view name, std::vector<std::string> const& arguments, std::chrono::milliseconds time_limit, RunControl const& control)
{
    auto const tool = ffmpeg::resolve_tool_path(name);
    if (!tool)
        return std::unexpected(failure(ToolFailure::Reason::NotFound, tool.error().message));
    return run_media_tool(*tool, arguments, time_limit, control);
}

ToolResult<ToolExit> run_duration_probe(std::string const& video)
{
    return run_probe({"-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", media_path_argument(video)});
}

ToolResult<ToolExit> run_audio_probe(std::string const& video)
{
    // Prints one line per audio stream and nothing when there is none, which
    // probe_has_audio_stream relies on.
    return run_probe({"-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", media_path_argument(video)});
}

ToolResult<ToolExit> run_size_probe(std::string const& video)
{
    return run_probe({"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0:s=x", media_path_argument(video)});
}

ToolResult<ToolExit> run_duration_and_size_probe(std::string const& video)
{
    // The keys stay in the output here, unlike in run_duration_probe, because three values have to
    // be told apart.
    return run_probe({"-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration", "-of", "default=noprint_wrappers=1",
        media_path_argument(video)});
}

ToolResult<ToolExit> run_video_packet_probe(std::string const& video)
{
    // Counting makes ffprobe read through the whole stream, so the time grows with the file,
    // though nothing is decoded.
    return run_probe({"-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
        media_path_argument(video)});
}

ToolResult<ToolExit> run_segment_encode(
    std::string const& video, SegmentCut const& cut, std::string const& output, RunControl const& control)
{
    auto const start = six_decimals(cut.start);
    auto const end = six_decimals(cut.end);
    // trim keeps the source's timestamps, so without setpts a cut from 12 to 15 would start at 12
    // s instead of 0. The scale rounds each side down to an even number, which yuv420p needs for
    // H.264: 1921x1081 becomes 1920x1080.
    std::vector<std::string> arguments {"-hide_banner", "-loglevel", "warning", "-nostdin", "-y", "-i", media_path_argument(video), "-vf",
        fmt::format("trim=start={}:end={},setpts=PTS-STARTPTS,scale=trunc(iw/2)*2:trunc(ih/2)*2", start, end), "-c:v", "libx264", "-preset",
        "fast", "-crf", "20", "-pix_fmt", "yuv420p"};
    // The sound gets the same bounds and the same reset to 0 as the picture; changing only one of
    // them would put the two out of step.
    if (cut.sound == SegmentCut::Sound::Kept)
        arguments.insert(
            arguments.end(), {"-af", fmt::format("atrim=start={}:end={},asetpts=PTS-STARTPTS", start, end), "-c:a", "aac", "-b:a", "192k"});
    else
        arguments.emplace_back("-an");
    // The output path comes last because ffmpeg applies options to the file named after them.
    arguments.insert(arguments.end(), {"-movflags", "+faststart", "-max_muxing_queue_size", "1024", media_path_argument(output)});
    return run_tool("ffmpeg", arguments, kSegmentTimeLimit, control);
}

ToolResult<bool> probe_has_audio_stream(std::string const& video)
{
    auto const probe = require_success(run_audio_probe(video), "ffprobe");
    if (!probe)
        return std::unexpected(probe.error());
    // ffprobe also succeeds on a video without sound, so the empty output is the answer. A failed
    // probe is returned as an error, not as false.
    return !probe->standard_output.empty();
}

ToolResult<void> run_ffmpeg_extract_one_frame(std::string const& input, std::string const& output,
    std::vector<std::string> const& before_input, std::vector<std::string> const& after_input, RunControl const& control)
{
    fs::path const image(output);
    // An image left from an earlier run would otherwise satisfy the check for a written file at
    // the end.
    std::error_code error;
    if (fs::is_regular_file(image, error))
        fs::remove(image, error);

    std::vector<std::string> arguments {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    // Position decides the meaning: "-ss" before "-i" opens the input at that time, while after it
    // ffmpeg decodes and drops frames up to there.
    arguments.insert(arguments.end(), before_input.begin(), before_input.end());
    arguments.insert(arguments.end(), {"-i", media_path_argument(input)});
    arguments.insert(arguments.end(), after_input.begin(), after_input.end());
    // One image, never a numbered sequence: a "%d" in a folder name stays.
    arguments.insert(arguments.end(), {"-an", "-frames:v", "1", "-q:v", "2", "-update", "1", media_path_argument(output)});
    auto const extracted = require_success(run_tool("ffmpeg", arguments, kFrameTimeLimit, control), "ffmpeg");
    if (!extracted)
        return std::unexpected(extracted.error());
    // Exit code 0 isn't enough, since ffmpeg can end normally without an image when the seek lies
    // past the last frame.
    if (!is_non_empty_file(image))
        return std::unexpected(failure(ToolFailure::Reason::Failed, fmt::format(fmt::runtime(kFrameNotWritten), output)));
    return {};
}

ToolResult<void> run_ffmpeg_extract_one_frame(
    std::string const& input, std::string const& output, FrameSeek const& seek, RunControl const& control)
{
    return run_ffmpeg_extract_one_frame(input, output, seek.before_input(), seek.after_input(), control);
}

ToolResult<void> run_ffmpeg_mux_audio(std::string const& video, std::string const& audio_source, std::string const& output)
{
    // The explicit maps keep any sound in `video` itself out of the result. The "?" makes the
    // audio map optional; without it, a source with no audio stream would fail the run.
    auto const muxed = require_success(run_tool("ffmpeg",
                                           {"-hide_banner", "-loglevel", "error", "-y", "-i", media_path_argument(video), "-i",
                                               media_path_argument(audio_source), "-map", "0:v:0", "-map", "1:a:0?", "-c:v", "copy", "-c:a",
                                               "aac", "-b:a", "192k", "-shortest", "-movflags", "+faststart", media_path_argument(output)},
                                           kMuxTimeLimit),
        "ffmpeg");
    if (!muxed)
        return std::unexpected(muxed.error());
    return {};
}

} // namespace velmora::infra::media
