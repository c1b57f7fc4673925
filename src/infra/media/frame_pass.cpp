#include "infra/media/frame_pass.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace velmora::infra::media {

namespace {

// Digits with at most one point: the seek is spliced into a filter graph.
bool is_decimal_seconds(std::string_view text)
{
    auto const digits = std::ranges::count_if(text, [](char c) { return c >= '0' && c <= '9'; });
    auto const points = std::ranges::count(text, '.');
    return digits > 0 && points <= 1 && static_cast<std::size_t>(digits + points) == text.size();
}

} // namespace

std::optional<FrameAtSeek> frame_at_seek(FrameSeek const& seek, std::string output)
{
    auto after_input = seek.after_input();
    if (!seek.before_input().empty() || after_input.size() != 2 || after_input[0] != "-ss")
        return std::nullopt;
    return FrameAtSeek {std::move(after_input[1]), std::move(output)};
}

ToolResult<void> run_ffmpeg_extract_frames_in_one_pass(
    std::string const& input, std::span<FrameAtSeek const> frames, RunControl const& control)
{
    std::vector<std::string> arguments {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", media_path_argument(input)};
    for (auto const& frame : frames) {
        if (!is_decimal_seconds(frame.seek))
            return std::unexpected(ToolFailure {ToolFailure::Reason::Failed, fmt::format(fmt::runtime(kFramePassBadSeek), frame.seek)});
        std::error_code error;
        std::filesystem::remove(frame.output, error);
        // The first trim drops what "-ss" after the input drops; the second
        // closes this output's branch after its frame, so later frames cost
        // it nothing. One encoder thread each and light deflate keep the many
        // outputs cheap; the pixels are the same.
        arguments.insert(arguments.end(),
            {"-an", "-vf", fmt::format("trim=start={},trim=end_frame=1", frame.seek), "-frames:v", "1", "-q:v", "2", "-threads", "1",
                "-compression_level", "1", "-update", "1", media_path_argument(frame.output)});
    }
    auto const exit = run_tool("ffmpeg", arguments, kFramePassTimeLimit, control);
    if (!exit)
        return std::unexpected(exit.error());
    if (!exit->succeeded())
        return std::unexpected(ToolFailure {ToolFailure::Reason::Failed, exit->failure_detail("ffmpeg")});
    return {};
}

} // namespace velmora::infra::media
