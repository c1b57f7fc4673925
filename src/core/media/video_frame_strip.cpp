#include "core/media/video_frame_strip.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/media/media_probes.h"
#include "core/media/strip_canvas.h"
#include "core/media/strip_frame_pass.h"
#include "infra/background/job_group.h"
#include "infra/media/ffmpeg.h"
#include "infra/media/frame_pass.h"
#include "infra/working_files.h"

namespace velmora::core::media {

namespace fs = std::filesystem;
using infra::media::FrameSeek;

namespace {

// The last frame's seek offsets before the end, and the offsets from the end.
constexpr double kLastFrameBackoffs[] = {0.001, 0.04, 0.25, 0.5};
constexpr double kLastFrameFromEnd[] = {0.5, 1.0, 3.0};

double to_milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

std::string path_text(fs::path const& path) { return to_valid_utf8(path.native()); }

std::uint32_t rounded_side(double side) { return static_cast<std::uint32_t>(std::max(1.0, std::round(side))); }

using Clock = std::chrono::steady_clock;

// What ends the frame runs early: the application's stop and the strip's
// own time limit.
struct StripBounds {
    std::stop_token stop;
    std::chrono::milliseconds time_limit;
    Clock::time_point deadline = Clock::now() + time_limit;

    // The error that ends the strip before a next frame run, if any.
    AppResult<void> check() const
    {
        TRY_VOID(infra::background::check_stop(stop));
        if (Clock::now() >= deadline)
            return format_error(kStripTimeLimitReached, std::chrono::duration<double>(time_limit).count());
        return {};
    }
};

std::string frame_name(std::size_t index) { return fmt::format("frame_{:04}.png", index); }

// The first last frame fallback the pass has a frame for, and that frame
// linked at `frame_path`.
struct HeldLastFrame {
    FrameSeek seek;
    fs::path path;
};

std::optional<HeldLastFrame> held_last_frame(StripFramePass const& pass, fs::path const& frame_path, double duration)
{
    auto const fallbacks = strip_last_frame_fallbacks(duration);
    auto const held = std::ranges::find_if(fallbacks, [&](FrameSeek const& seek) { return pass.holds(seek); });
    if (held == fallbacks.end() || !pass.extract(frame_path, *held))
        return std::nullopt;
    return HeldLastFrame {*held, frame_path};
}

// The frames of `times` in `folder` up to the last one, and the last one when
// the pass has it: a frame before the last that cannot be had ends the strip.
AppResult<std::vector<fs::path>> extract_strip_frames(
    StripFramePass const& pass, fs::path const& folder, std::vector<double> const& times, StripBounds const& bounds)
{
    std::vector<fs::path> frames;
    for (std::size_t index = 0; index < times.size(); ++index) {
        TRY_VOID(bounds.check());
        auto const frame_path = folder / frame_name(index);
        if (pass.extract(frame_path, FrameSeek::at(times[index]))) {
            frames.push_back(frame_path);
            continue;
        }
        TRY_VOID(bounds.check());
        if (index + 1 < times.size())
            return format_error(kStripFrameMissing, times[index], path_text(frame_path));
    }
    return frames;
}

// The last frame from its fallbacks, in order: `held`, the first one the
// pass has, wins when the runs of the ones before it write no frame.
AppResult<fs::path> extract_last_strip_frame(StripFramePass const& pass, fs::path const& frame_path, double duration,
    std::optional<HeldLastFrame> const& held, StripBounds const& bounds)
{
    for (auto const& seek : strip_last_frame_fallbacks(duration)) {
        TRY_VOID(bounds.check());
        if (held && seek == held->seek)
            return held->path;
        if (pass.extract(frame_path, seek))
            return frame_path;
    }
    TRY_VOID(bounds.check());
    return format_error(kStripLastFrameMissing, path_text(frame_path));
}

// The strip of `cells` and its PNG for `path`.
struct DrawnStrip {
    AppResult<image::Picture> square;
    AppResult<std::string> png;
};

DrawnStrip draw_strip(std::vector<image::Picture> const& cells, std::uint32_t columns, StripCell cell, fs::path const& path)
{
    auto square = lay_out_strip_cells(cells, columns, cell);
    auto png = square ? encode_video_strip(*square, path) : AppResult<std::string> {};
    return {std::move(square), std::move(png)};
}

// The cells of `frames`, and the strip drawn with the cell of `held` after
// them when that frame fits too.
struct Drawing {
    AppResult<std::vector<image::Picture>> cells;
    std::optional<DrawnStrip> with_held;
};

Drawing draw_with_held_frame(EarlyStripCells& early, std::vector<fs::path> const& frames, std::optional<HeldLastFrame> const& held,
    std::uint32_t columns, StripCell cell, fs::path const& path)
{
    if (!held)
        return {early.fit(frames), std::nullopt};
    auto all = frames;
    all.push_back(held->path);
    auto cells = early.fit(all);
    // A held frame that does not fit fails only the strip it would end.
    if (!cells)
        return {early.fit(frames), std::nullopt};
    auto strip = draw_strip(*cells, columns, cell, path);
    cells->pop_back();
    return {std::move(cells), std::move(strip)};
}

} // namespace

std::uint32_t strip_grid_columns(std::uint32_t width, std::uint32_t height)
{
    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);
    if (std::fabs(w - h) < 1.0F)
        return 6;
    if (h > w) {
        float const ratio = h / w;
        return ratio <= 1.3F ? 6 : ratio <= 1.7F ? 7 : 8;
    }
    return w / h <= 1.7F ? 5 : 4;
}

StripCell strip_cell_size(std::uint32_t width, std::uint32_t height)
{
    double const scale = kStripCellLongSide / std::max({width, height, std::uint32_t {1}});
    return {rounded_side(width * scale), rounded_side(height * scale)};
}

AppResult<void> check_strip_duration(double duration)
{
    if (duration < kShortestStripSeconds || duration > kLongestStripSeconds)
        return format_error(kStripDurationOutOfRange, kShortestStripShownSeconds, kLongestStripShownSeconds, duration);
    return {};
}

std::vector<double> collect_video_strip_seek_times(double duration)
{
    if (!std::isfinite(duration) || duration <= 0)
        return {0.0};
    std::vector<double> times;
    for (int step = 0; step * kStripStepSeconds <= duration + kStripTimeTolerance; ++step) {
        double const time = to_milliseconds(std::min(duration, step * kStripStepSeconds));
        if (times.empty() || time != times.back())
            times.push_back(time);
    }
    return times;
}

std::vector<FrameSeek> strip_last_frame_fallbacks(double duration)
{
    std::vector<double> candidates;
    for (double const backoff : kLastFrameBackoffs)
        candidates.push_back(to_milliseconds(std::max(0.0, duration - backoff)));
    std::ranges::sort(candidates, std::greater {});
    auto const repeated = std::ranges::unique(candidates);
    candidates.erase(repeated.begin(), repeated.end());

    std::vector<FrameSeek> seeks;
    for (double const candidate : candidates) {
        seeks.push_back(FrameSeek::at(candidate));
        seeks.push_back(FrameSeek::input_at(candidate));
    }
    for (double const offset : kLastFrameFromEnd)
        seeks.push_back(FrameSeek::from_end(offset));
    seeks.push_back(FrameSeek::reversed());
    return seeks;
}

fs::path resolve_strip_output_directory(fs::path const& source, std::string_view output_dir_raw)
{
    auto const raw = trim_unicode(output_dir_raw);
    bool const beside_video = raw.empty() || raw == "0" || raw == "1";
    return (beside_video ? source.parent_path() : fs::path(std::string(raw))) / infra::working_files::kStripOutputFolder;
}

AppResult<BuildVideoFrameStripPngResult> build_video_frame_strip(
    std::stop_token stop, StripRequest const& request, std::chrono::milliseconds time_limit)
{
    StripBounds const bounds {std::move(stop), time_limit};
    TRY_VOID(infra::ffmpeg::ensure_tools_available());
    std::string const source_text(trim_unicode(request.source_video_path));
    if (source_text.empty())
        return app_error(std::string(kStripVideoPathEmpty));
    fs::path const source(source_text);
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return app_error(std::string(kSourceVideoMissing));

    auto const probed = TRY(probe_video_duration_and_size(source_text));
    auto const duration = probed.duration;
    TRY_VOID(check_strip_duration(duration));
    auto const size = TRY(probed.size);
    auto const columns = strip_grid_columns(size.width, size.height);
    auto const cell = strip_cell_size(size.width, size.height);
    auto const times = collect_video_strip_seek_times(duration);

    auto const output_folder = resolve_strip_output_directory(source, request.output_dir_raw);
    fs::create_directories(output_folder, error);
    if (error)
        return format_error(kStripOutputFolderFailed, error.message());
    // The frames live only as long as this call, whatever its outcome.
    auto frame_folder = infra::working_files::HeldPath::strip_frames(output_folder);
    if (!frame_folder)
        return format_error(kStripFrameFolderFailed, frame_folder.error().message);

    TRY_VOID(bounds.check());
    // The frames are fitted into their cells while the pass writes them.
    EarlyStripCells early(frame_folder->path(), cell);
    auto const pass = StripFramePass::run(source_text, frame_folder->path(), times, duration,
        {.stop = bounds.stop, .deadline = bounds.deadline}, [&](fs::path const& image) { early.take(image); });
    auto frames = TRY(extract_strip_frames(pass, frame_folder->path(), times, bounds));
    auto const composite_path = output_folder / fmt::format("{}.png", random_uuid_v4());
    bool const last_missing = frames.size() < times.size();
    auto const held = last_missing ? held_last_frame(pass, frame_folder->path() / "held_last_frame.png", duration) : std::nullopt;
    // While the fallbacks before the pass's own last frame run, the strip is
    // drawn with that frame.
    auto drawing = std::async(std::launch::async, [&] { return draw_with_held_frame(early, frames, held, columns, cell, composite_path); });
    std::vector<fs::path> last;
    if (last_missing)
        last.push_back(TRY(extract_last_strip_frame(pass, frame_folder->path() / frame_name(frames.size()), duration, held, bounds)));
    auto drawn = drawing.get();
    auto cells = TRY(std::move(drawn.cells));
    bool const held_won = held && last.front() == held->path && drawn.with_held;
    if (!held_won && !last.empty())
        cells.push_back(std::move(TRY(early.fit(last)).front()));
    auto strip = held_won ? std::move(*drawn.with_held) : draw_strip(cells, columns, cell, composite_path);
    TRY_VOID(strip.square);
    frame_folder->remove_now();
    // Nothing is written once the application stops; a strip whose frames
    // are all in is saved whatever the time.
    TRY_VOID(infra::background::check_stop(bounds.stop));
    TRY_VOID(write_video_strip(TRY(std::move(strip.png)), composite_path));
    return BuildVideoFrameStripPngResult {path_text(composite_path), duration, cell.width, cell.height, columns};
}

} // namespace velmora::core::media
