#include "api/video_frame_strip.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "api/media_probes.h"
#include "api/video_frame_strip_pass.h"
#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/image/image_save.h"
#include "core/image/parallel_images.h"
#include "infra/background/job_group.h"
#include "infra/media/ffmpeg.h"
#include "infra/media/media_tools.h"
#include "infra/working_files.h"

namespace velmora::api::paths {

namespace fs = std::filesystem;
using core::AppResult;
using core::image::Image;

namespace {

// The last frame's seek offsets before the end, and the "-sseof" offsets.
constexpr double kLastFrameBackoffs[] = {0.001, 0.04, 0.25, 0.5};
constexpr std::string_view kLastFrameFromEnd[] = {"-0.5", "-1.0", "-3.0"};

std::string milliseconds_text(double seconds) { return fmt::format("{:.3f}", seconds); }

std::string path_text(fs::path const& path) { return core::to_valid_utf8(path.native()); }

std::uint32_t rounded_side(double side) { return static_cast<std::uint32_t>(std::max(1.0, std::round(side))); }

// An opaque black RGB canvas; the alpha band is added once it is laid out.
Image black_canvas(std::uint32_t width, std::uint32_t height)
{
    return Image::black(static_cast<int>(width), static_cast<int>(height), Image::option()->set("bands", 3))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Image with_opaque_alpha(Image const& rgb) { return rgb.bandjoin_const({255.0}); }

template <class Work>
auto guarded(Work&& work) -> AppResult<decltype(work())>
{
    try {
        return work();
    } catch (vips::VError const& error) {
        return core::app_error(error.what());
    }
}

// The frame fitted into its cell at the centre, on black.
AppResult<Image> fitted_cell(fs::path const& frame, StripCell cell)
{
    auto decoded = core::image::decode_file(frame);
    if (!decoded)
        return core::format_error(kStripFrameUnreadable, path_text(frame), decoded.error().message);
    auto const rgba = TRY(core::image::to_rgb8(*decoded, 4));
    double const scale = std::min(static_cast<double>(cell.width) / rgba.width(), static_cast<double>(cell.height) / rgba.height());
    auto const width = std::min(rounded_side(rgba.width() * scale), cell.width);
    auto const height = std::min(rounded_side(rgba.height() * scale), cell.height);
    auto const resized = TRY(core::image::resize_lanczos3(rgba, static_cast<int>(width), static_cast<int>(height)));
    return guarded([&] {
        auto const flat = resized.flatten(Image::option()->set("background", std::vector<double> {0.0, 0.0, 0.0})).cast(VIPS_FORMAT_UCHAR);
        // Kept in memory, so that the whole decoded frame is let go.
        return black_canvas(cell.width, cell.height)
            .insert(flat, static_cast<int>((cell.width - width) / 2), static_cast<int>((cell.height - height) / 2))
            .copy_memory();
    });
}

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
            return core::format_error(kStripTimeLimitReached, std::chrono::duration<double>(time_limit).count());
        return {};
    }
};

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
        return core::format_error(kStripDurationOutOfRange, kShortestStripShownSeconds, kLongestStripShownSeconds, duration);
    return {};
}

std::vector<double> collect_video_strip_seek_times(double duration)
{
    if (!std::isfinite(duration) || duration <= 0)
        return {0.0};
    std::vector<double> times;
    std::string last_text;
    for (int step = 0; step * kStripStepSeconds <= duration + kStripTimeTolerance; ++step) {
        double const time = std::round(std::min(duration, step * kStripStepSeconds) * 1000) / 1000;
        auto text = milliseconds_text(time);
        if (!times.empty() && text == last_text)
            continue;
        times.push_back(time);
        last_text = std::move(text);
    }
    return times;
}

std::vector<FrameSeek> strip_last_frame_fallbacks(double duration)
{
    std::vector<double> candidates;
    for (double const backoff : kLastFrameBackoffs)
        candidates.push_back(std::max(0.0, duration - backoff));
    std::ranges::sort(candidates, std::greater {});
    auto const repeated = std::ranges::unique(candidates, [](double left, double right) { return left - right < kStripTimeTolerance; });
    candidates.erase(repeated.begin(), repeated.end());

    std::vector<FrameSeek> seeks;
    for (double const candidate : candidates) {
        auto const time = milliseconds_text(candidate);
        seeks.push_back({{}, {"-ss", time}});
        seeks.push_back({{"-ss", time}, {}});
    }
    for (auto const offset : kLastFrameFromEnd)
        seeks.push_back({{"-sseof", std::string(offset)}, {}});
    seeks.push_back({{}, {"-vf", "reverse"}});
    return seeks;
}

fs::path resolve_strip_output_directory(fs::path const& source, std::string_view output_dir_raw)
{
    auto const raw = core::trim_unicode(output_dir_raw);
    bool const beside_video = raw.empty() || raw == "0" || raw == "1";
    return (beside_video ? source.parent_path() : fs::path(std::string(raw))) / infra::working_files::kStripOutputFolder;
}

AppResult<Image> stitch_video_strip_frames(std::vector<fs::path> const& frames, std::uint32_t columns, StripCell cell)
{
    if (frames.empty() || columns == 0)
        return core::app_error(std::string(kStripNoFrames));
    auto const rows = static_cast<std::uint32_t>((frames.size() + columns - 1) / columns);
    auto const cells = TRY(
        core::image::make_images_in_parallel(frames, kStripCellThreads, [&](fs::path const& frame) { return fitted_cell(frame, cell); }));
    return guarded([&] {
        auto canvas = black_canvas(columns * cell.width, rows * cell.height);
        for (std::size_t index = 0; index < cells.size(); ++index) {
            auto const column = static_cast<std::uint32_t>(index % columns);
            auto const row = static_cast<std::uint32_t>(index / columns);
            canvas = canvas.insert(cells[index], static_cast<int>(column * cell.width), static_cast<int>(row * cell.height));
        }
        return with_opaque_alpha(canvas).copy_memory();
    });
}

AppResult<Image> pad_strip_composite_to_square(Image const& composite)
{
    if (composite.width() == composite.height())
        return composite;
    auto const side = static_cast<std::uint32_t>(std::max(composite.width(), composite.height()));
    auto const rgba = TRY(core::image::to_rgb8(composite, 4));
    return guarded([&] {
        auto const canvas = with_opaque_alpha(black_canvas(side, side));
        return canvas.insert(rgba, static_cast<int>((side - static_cast<std::uint32_t>(composite.width())) / 2), 0).copy_memory();
    });
}

AppResult<BuildVideoFrameStripPngResult> build_video_frame_strip_png_impl(
    std::stop_token stop, BuildVideoFrameStripPngPayload const& payload)
{
    return build_video_frame_strip_png_within(std::move(stop), payload, kStripTimeLimit);
}

AppResult<BuildVideoFrameStripPngResult> build_video_frame_strip_png_within(
    std::stop_token stop, BuildVideoFrameStripPngPayload const& payload, std::chrono::milliseconds time_limit)
{
    StripBounds const bounds {std::move(stop), time_limit};
    TRY_VOID(infra::ffmpeg::ensure_tools_available());
    std::string const source_text(core::trim_unicode(payload.source_video_path));
    if (source_text.empty())
        return core::app_error(std::string(kStripVideoPathEmpty));
    fs::path const source(source_text);
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return core::app_error(std::string(kSourceVideoMissing));

    auto const duration = TRY(probe_video_duration_secs(source_text));
    TRY_VOID(check_strip_duration(duration));
    auto const size = TRY(probe_video_size(source_text));
    auto const columns = strip_grid_columns(size.width, size.height);
    auto const cell = strip_cell_size(size.width, size.height);
    auto const times = collect_video_strip_seek_times(duration);

    auto const output_folder = resolve_strip_output_directory(source, payload.output_dir_raw);
    fs::create_directories(output_folder, error);
    if (error)
        return core::format_error(kStripOutputFolderFailed, error.message());
    // The frames live only as long as this call, whatever its outcome.
    auto frame_folder = infra::working_files::HeldPath::strip_frames(output_folder);
    if (!frame_folder)
        return core::format_error(kStripFrameFolderFailed, frame_folder.error().message);

    TRY_VOID(bounds.check());
    auto const pass
        = StripFramePass::run(source_text, frame_folder->path(), times, duration, {.stop = bounds.stop, .deadline = bounds.deadline});
    std::vector<fs::path> frames;
    for (std::size_t index = 0; index < times.size(); ++index) {
        TRY_VOID(bounds.check());
        auto const frame_path = frame_folder->path() / fmt::format("frame_{:04}.png", index);
        auto const time = times[index];
        if (pass.extract(frame_path, strip_frame_seek(time))) {
            frames.push_back(frame_path);
            continue;
        }
        TRY_VOID(bounds.check());
        if (index + 1 < times.size())
            return core::format_error(kStripFrameMissing, time, path_text(frame_path));
        auto const fallbacks = strip_last_frame_fallbacks(duration);
        bool found = false;
        for (auto const& seek : fallbacks) {
            TRY_VOID(bounds.check());
            found = pass.extract(frame_path, seek);
            if (found)
                break;
        }
        if (!found) {
            TRY_VOID(bounds.check());
            return core::format_error(kStripLastFrameMissing, path_text(frame_path));
        }
        frames.push_back(frame_path);
    }

    auto const composite = TRY(stitch_video_strip_frames(frames, columns, cell));
    auto const square = TRY(pad_strip_composite_to_square(composite));
    frame_folder->remove_now();
    // Nothing is written once the application stops; a strip whose frames
    // are all in is saved whatever the time.
    TRY_VOID(infra::background::check_stop(bounds.stop));
    auto const composite_path = output_folder / fmt::format("{}.png", core::random_uuid_v4());
    if (auto saved = core::image_save::save_dynamic_image_to_path(square, composite_path); !saved)
        return core::format_error(kStripSaveFailed, saved.error().message);
    return BuildVideoFrameStripPngResult {path_text(composite_path), duration, cell.width, cell.height, columns};
}

} // namespace velmora::api::paths
