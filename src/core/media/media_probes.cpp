/*
 * Learns facts about a video by running a media tool and reading what it prints. A probe first
 * words a run that could not start through not_run, then deals with a run that ended badly, and
 * only then reads the output. The text parsers stand apart from the runs, so the combined probe
 * hands its values to the same ones and fails with the same texts as the single probes.
 */
#include "core/media/media_probes.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/media/media_tools.h"

namespace velmora::core::media {

namespace {

// A run that could not start, as the probes word it.
std::unexpected<core::AppError> not_run(infra::media::ToolFailure const& failure)
{
    return std::unexpected(failure.worded(kFfprobeCannotRun, kFfprobeCannotRun));
}

// A decimal with an optional sign, exponent, "inf" or "nan": the whole text.
std::optional<double> parse_decimal(std::string_view text)
{
    // std::from_chars takes no leading plus, so one is dropped: "+1.5" reads as 1.5. "+-1.5" keeps
    // its plus and fails; without the sign test it would pass as -1.5.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses text left over, such as the "s" of "12.5s"; a number too large for a
    // double, such as "1e999", comes back as an error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_side(std::string_view text)
{
    // Each side is trimmed on its own, so "1920 x 1080" is read too. The range test has to come
    // before the cast, which would turn 4294967296 into 0.
    auto const value = core::parse_unsigned_decimal(core::trim_unicode(text));
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// The value of the line "{key}={value}" in `text`; empty when there is none.
std::string_view value_of(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto const line = core::trim_unicode(text.substr(0, end));
        // A last line without a line break takes the rest of the text with it, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The "=" must follow the key at once, so "width" does not match a line "widths=3". The
        // size test comes first to keep line[key.size()] within the line. The first match wins.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return {};
}

} // namespace

AppResult<double> parse_video_duration_text(std::string_view text)
{
    auto const value = parse_decimal(text);
    if (!value)
        return core::format_error(kDurationUnparsable, text);
    // parse_decimal lets "inf" and "nan" through, and a nan is not <= 0, so the finite test is
    // needed beside the comparison. "N/A" never gets here: it is unparsable and reported with its
    // text.
    if (!std::isfinite(*value) || *value <= 0)
        return core::app_error(std::string(kDurationUnreadable));
    return *value;
}

AppResult<VideoSize> parse_video_size_text(std::string_view text)
{
    // Only the first "x" splits: "1920x1080x2" leaves "1080x2" as the height text.
    auto const separator = text.find('x');
    if (separator == std::string_view::npos)
        return core::format_error(kSizeUnparsable, text);
    auto const width_text = text.substr(0, separator);
    auto const height_text = text.substr(separator + 1);
    auto const width = parse_side(width_text);
    if (!width)
        return core::format_error(kWidthUnparsable, width_text);
    auto const height = parse_side(height_text);
    if (!height)
        return core::format_error(kHeightUnparsable, height_text);
    // A zero side parses well but is no picture size, so it gets the text of a failed size probe
    // and not a parse error.
    if (*width == 0 || *height == 0)
        return core::app_error(std::string(kSizeUnreadable));
    return VideoSize {*width, *height};
}

AppResult<double> probe_video_duration_secs(std::string const& video)
{
    auto const probe = infra::media::run_duration_probe(video);
    if (!probe)
        return not_run(probe.error());
    if (!probe->succeeded())
        return core::app_error(std::string(kDurationUnreadable));
    return parse_video_duration_text(probe->output_text());
}

// No output from a run that succeeded means no sound, which is an answer of false and not an
// error.
AppResult<bool> probe_has_audio_stream(std::string const& video)
{
    auto const probe = infra::media::run_audio_probe(video);
    if (!probe)
        return not_run(probe.error());
    if (!probe->succeeded())
        return core::app_error(std::string(kAudioUnreadable));
    // Any byte counts: the output is not trimmed for this test.
    return !probe->standard_output.empty();
}

AppResult<VideoSize> probe_video_size(std::string const& video)
{
    auto const probe = infra::media::run_size_probe(video);
    if (!probe)
        return not_run(probe.error());
    if (!probe->succeeded())
        return core::app_error(std::string(kSizeUnreadable));
    return parse_video_size_text(probe->output_text());
}

AppResult<VideoDurationAndSize> probe_video_duration_and_size(std::string const& video)
{
    auto const probe = infra::media::run_duration_and_size_probe(video);
    if (!probe)
        return not_run(probe.error());
    if (!probe->succeeded())
        return core::app_error(std::string(kDurationUnreadable));
    // value_of returns views, so the text they point into is kept in a local until both parses are
    // done.
    auto const text = probe->output_text();
    // A missing duration line gives an empty text, which fails as unparsable and ends the whole
    // call.
    auto const duration = TRY(parse_video_duration_text(value_of(text, "duration")));
    auto const width = value_of(text, "width");
    auto const height = value_of(text, "height");
    // Without a video stream there is no size, as in the size probe's empty text.
    auto const size_text = width.empty() && height.empty() ? std::string() : fmt::format("{}x{}", width, height);
    // The size's failure is stored, not returned, so a caller still gets the duration. An empty
    // size text fails for want of an "x"; a width of 1920 without a height gives "1920x" and fails
    // on the height.
    return VideoDurationAndSize {duration, parse_video_size_text(size_text)};
}

AppResult<bool> probe_has_video_packet(std::string const& video)
{
    auto const probe = infra::media::run_video_packet_probe(video);
    if (!probe)
        return not_run(probe.error());
    // A file the probe cannot read holds no packet it could count.
    if (!probe->succeeded())
        return false;
    auto const packets = core::parse_unsigned_decimal(probe->output_text());
    // A count that does not parse is taken as 0 packets, so the answer is false and not an error.
    return packets.value_or(0) > 0;
}

} // namespace velmora::core::media
