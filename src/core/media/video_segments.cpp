/*
 * Splits a video by planning the time windows, naming all parts, then encoding, checking and
 * placing them one by one. The split function drives the rest: the planner turns the probed
 * duration into entries, the template expander turns each entry into a file name, and the helpers
 * encode into a temporary file and rename it. No state is shared between calls; the plan, names
 * and list of sound attempts are fixed before the first encode. Within a round the order matters,
 * since a part gets its final name only after its picture and length have been probed. An error
 * ends the call, and parts placed in earlier rounds stay in the folder.
 */
#include "core/media/video_segments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/replace_all.h"
#include "core/base/text.h"
#include "core/media/media_probes.h"
#include "infra/atomic_file.h"
#include "infra/background/job_group.h"
#include "infra/media/ffmpeg.h"
#include "infra/media/media_tools.h"
#include "infra/numbered_path.h"
#include "infra/working_files.h"

namespace velmora::core::media {

namespace fs = std::filesystem;
using Sound = infra::media::SegmentCut::Sound;

namespace {

// Renames tried for one part before its free name is given up on.
constexpr int kPlacementAttempts = 1000;

// Drops the fraction, so 32.7 becomes 32. The negated test also sends NaN to 0, and large values
// stop at the 32-bit maximum, because casting a double outside the target's range is undefined.
std::uint32_t whole_seconds(double seconds)
{
    auto const whole = std::trunc(seconds);
    if (!(whole > 0))
        return 0;
    return whole >= 4294967295.0 ? 4294967295U : static_cast<std::uint32_t>(whole);
}

std::string stem_of(fs::path const& source)
{
    auto stem = source.stem().string();
    return core::is_valid_utf8(stem) ? stem : std::string(kFallbackVideoStem);
}

// Gives the extension without its dot, "mp4" for "clip.mp4", so a template has to write the dot
// before "{ext}" itself. A missing or non-UTF-8 extension gets the fallback.
std::string extension_of(fs::path const& source)
{
    auto extension = source.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return extension.empty() || !core::is_valid_utf8(extension) ? std::string(kFallbackVideoExtension) : extension;
}

// One encode of the part into `temporary`; the attempt's error otherwise.
AppResult<void> encode_attempt(std::string const& source, SegmentPlanEntry const& entry, Sound sound, fs::path const& temporary,
    fs::path const& target, std::stop_token const& stop)
{
    // The encode writes to `temporary`; `target` serves only to name the part in the error text.
    TRY_VOID(infra::background::check_stop(stop));
    auto const run = infra::media::run_segment_encode(source, {entry.start, entry.end, sound}, temporary.string(), {.stop = stop});
    if (!run && run.error().reason == infra::media::ToolFailure::Reason::CannotStart)
        return core::format_error(kFfmpegCannotStart, run.error().tool.string(), run.error().message);
    if (!run)
        return core::app_error(run.error().message);
    // A run ended by the stop is told apart before the success test, so that it reports the stop
    // and not an encoder failure.
    if (run->stopped)
        return core::app_error(std::string(infra::background::kStoppedAtExit));
    if (!run->succeeded())
        return core::format_error(
            kSegmentEncodeFailed, kSegmentEncoder, core::to_valid_utf8(target.native()), run->failure_detail("ffmpeg"));
    return {};
}

// Moves the written part to the first free name for `desired`; a name taken
// in the meantime moves it on to the next number.
AppResult<fs::path> place_at_free_name(fs::path const& temporary, fs::path const& desired, std::uint32_t index)
{
    // Looking up a free name and taking it are two steps, so another writer can come between them;
    // each round then looks again from `desired`. An error of the rename itself ends the loop at
    // once, as only a taken name is worth another try.
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        auto const candidate = TRY(infra::numbered_path::first_free_path(desired));
        auto const placement = infra::atomic_file::rename_if_free(temporary, candidate);
        if (!placement)
            break;
        if (*placement == infra::atomic_file::PendingFile::Placement::Placed)
            return candidate;
    }
    return core::format_error(kSegmentNotWritten, index);
}

} // namespace

AppResult<std::vector<SegmentPlanEntry>> plan_video_segments(double duration)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(duration > kShortestSplitSeconds && duration <= kLongestSplitSeconds))
        return core::app_error(std::string(kSegmentDurationOutOfRange));
    std::vector<SegmentPlanEntry> plan;
    double start = 0;
    for (std::uint32_t index = 1;; ++index) {
        double const end = std::min(start + kSegmentSeconds, duration);
        if (end - start <= kEmptySegmentSeconds)
            break;
        plan.push_back({index, start, end, whole_seconds(start), whole_seconds(end)});
        start = end;
        // For 32 s the plan is 0 to 15, 15 to 30 and 30 to 32. For 30.0005 s it ends after the
        // second part: 29.9995 is not above 30, so the last 0.0005 s get no part.
        if (!(duration - kSegmentTailTolerance > end))
            break;
    }
    return plan;
}

// With index 2, stem "clip" and extension "mp4", "{stem}_{index}.{ext}" gives "clip_2.mp4". The
// order shows when a stem itself holds placeholders: "{ext}" in it is still replaced, while
// "{index}" stays as it is, its turn being over.
std::string expand_segment_name_template(
    std::string_view name_template, SegmentPlanEntry const& entry, std::string_view stem, std::string_view extension)
{
    std::string name(name_template);
    name = core::replace_all(name, "{index}", std::to_string(entry.index));
    name = core::replace_all(name, "{start}", std::to_string(entry.start_sec));
    name = core::replace_all(name, "{end}", std::to_string(entry.end_sec));
    name = core::replace_all(name, "{stem}", stem);
    return core::replace_all(name, "{ext}", extension);
}

bool is_plain_file_name(std::string_view name)
{
    // The explicit length 3 keeps the NUL in the searched set; without it the literal would end
    // there.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

AppResult<std::vector<SplitVideoSegmentFile>> split_video_into_15s_segments(std::stop_token stop, SplitRequest const& request)
{
    TRY_VOID(infra::ffmpeg::ensure_tools_available());
    std::string const source_text(core::trim_unicode(request.source_path));
    std::string const folder_text(core::trim_unicode(request.output_dir));
    if (source_text.empty() || folder_text.empty())
        return core::app_error(std::string(kSegmentPathsEmpty));
    fs::path const source(source_text);
    fs::path const folder(folder_text);
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return core::app_error(std::string(kSourceVideoMissing));
    // The folder has to exist already, as it is not created here.
    if (!fs::is_directory(folder, error))
        return core::app_error(std::string(kSegmentFolderUnavailable));

    auto const duration = TRY(probe_video_duration_secs(source_text));
    auto const plan = TRY(plan_video_segments(duration));
    auto const stem = stem_of(source);
    auto const extension = extension_of(source);
    bool const has_audio = TRY(probe_has_audio_stream(source_text));
    std::string const given_template(core::trim_unicode(request.segment_name_template.value_or("")));
    std::string_view const name_template = given_template.empty() ? kDefaultSegmentNameTemplate : given_template;

    // All names are expanded and checked before the first encode, so a template that would lead
    // out of the folder fails before any part is written. Names may repeat, as with a template
    // lacking "{index}"; the free name search then keeps the parts apart.
    std::vector<std::string> names;
    for (auto const& entry : plan) {
        names.push_back(expand_segment_name_template(name_template, entry, stem, extension));
        if (!is_plain_file_name(names.back()))
            return core::app_error(std::string(kSegmentTemplateInvalid));
    }

    // A video with sound is tried with it first and without it if that encode fails; a silent one
    // has a single attempt. The list is therefore never empty, which the call to front() below
    // relies on.
    std::vector<Sound> attempts;
    if (has_audio)
        attempts.push_back(Sound::Kept);
    attempts.push_back(Sound::Dropped);

    std::vector<SplitVideoSegmentFile> parts;
    for (std::size_t position = 0; position < plan.size(); ++position) {
        TRY_VOID(infra::background::check_stop(stop));
        auto const& entry = plan[position];
        auto const desired = folder / names[position];
        auto const target = TRY(infra::numbered_path::first_free_path(desired));
        // Written under a name of its own, so that no file is ever replaced.
        auto const temporary = infra::working_files::HeldPath::video_part(folder, desired.extension().string());
        if (!temporary)
            return core::format_error(kSegmentFailed, entry.index, entry.start_sec, entry.end_sec, temporary.error().message);

        auto encoded = encode_attempt(source_text, entry, attempts.front(), temporary->path(), target, stop);
        // A stop request also makes an encode fail, so it must not lead to the attempt without
        // sound.
        for (std::size_t next = 1; !encoded && !stop.stop_requested() && next < attempts.size(); ++next)
            encoded = encode_attempt(source_text, entry, attempts[next], temporary->path(), target, stop);
        // Checked before the encode's error, so that a stop is returned as itself and not wrapped
        // as a failed segment.
        TRY_VOID(infra::background::check_stop(stop));
        if (!encoded)
            return core::format_error(kSegmentFailed, entry.index, entry.start_sec, entry.end_sec, encoded.error().message);
        if (!fs::is_regular_file(temporary->path(), error))
            return core::format_error(kSegmentNotWritten, entry.index);

        // A window past the video's last frame is written as sound alone or
        // as an empty file: a trailing one is dropped, any other fails.
        if (!TRY(probe_has_video_packet(temporary->path().string()))) {
            // Only the last window may lack a picture; the parts already placed are then the
            // result.
            if (position + 1 == plan.size())
                break;
            return core::format_error(kSegmentNotWritten, entry.index);
        }
        auto const length = entry.end - entry.start;
        auto const measured = TRY(probe_video_duration_secs(temporary->path().string()));
        // A full 15 s part may measure up to 15.05 s.
        if (measured > length + kSegmentOvershootSeconds)
            return core::format_error(kSegmentTooLong, entry.index, measured, length);

        // The name is searched anew from `desired`, since the one found before the encode may have
        // been taken while it ran.
        auto const placed = TRY(place_at_free_name(temporary->path(), desired, entry.index));
        parts.push_back({core::to_valid_utf8(placed.native()), entry.index, entry.start_sec, entry.end_sec});
    }
    if (parts.empty())
        return core::app_error(std::string(kNoSegments));
    return parts;
}

} // namespace velmora::core::media
