// Square padding, a Lanczos3 resize, the crop command and the vertical merge
// command through the library, against the `vips` command-line tool doing the
// same work on the same files, and the crop and merge commands and the frame
// strip's cells against libvips called in the same process. Each
// benchmark reports both times per run and their ratio (cli_over_library > 1
// means the library is faster; the tool pays for a process start).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/image_commands.h"
#include "core/image/image_save.h"
#include "core/image/image_square_pad.h"
#include "core/image/raster.h"
#include "core/media/strip_canvas.h"
#include "infra/atomic_file.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora::core;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// A landscape PNG with some structure, written once per benchmark.
fs::path write_source(fs::path const& folder, int width = kWidth, int height = kHeight)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<std::uint8_t>(x * 255 / width));
            pixels.push_back(static_cast<std::uint8_t>(y * 255 / height));
            pixels.push_back(static_cast<std::uint8_t>((x ^ y) & 0xFF));
        }
    }
    auto const path = folder / "source.png";
    auto const image = image::from_pixels(pixels, width, height, 3);
    if (!image || !image_save::save_dynamic_image_to_path(*image, path))
        std::abort();
    return path;
}

// The `vips` tool found on PATH.
std::string vips_tool()
{
    std::string_view path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    while (!path.empty()) {
        auto const end = std::min(path.find(':'), path.size());
        auto const candidate = fs::path(path.substr(0, end)) / "vips";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    std::abort();
}

void run_cli(std::vector<std::string> argv, fs::path const& folder)
{
    argv.front() = vips_tool();
    auto const result = velmora::testing::run_process(argv, {{"PATH", "/usr/bin:/bin"}}, folder);
    if (result.exit_status != 0)
        std::abort();
}

// The mean times of `first` and `second` in milliseconds, run in turns.
template <class First, class Second>
std::pair<double, double> mean_times(benchmark::State& state, First&& first, Second&& second)
{
    Clock::duration first_time {};
    Clock::duration second_time {};
    for (auto _ : state) {
        auto const start = Clock::now();
        first();
        auto const middle = Clock::now();
        second();
        first_time += middle - start;
        second_time += Clock::now() - middle;
    }
    auto const runs = static_cast<double>(state.iterations());
    return {std::chrono::duration<double, std::milli>(first_time).count() / runs,
        std::chrono::duration<double, std::milli>(second_time).count() / runs};
}

template <class Library, class Cli>
void compare(benchmark::State& state, Library&& library, Cli&& cli)
{
    auto const [library_ms, cli_ms] = mean_times(state, library, cli);
    state.counters["library_ms"] = library_ms;
    state.counters["vips_cli_ms"] = cli_ms;
    state.counters["cli_over_library"] = cli_ms / library_ms;
}

void BM_SquarePadPng(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path());
    auto const layout = image_square_pad::SquarePadMeta::for_source(kWidth, kHeight);
    compare(
        state,
        [&] {
            auto const decoded = image::decode_file(source);
            auto const padded = image_square_pad::pad_image_white_to_square(decoded.value(), layout);
            if (!image_save::save_dynamic_image_to_path(padded.value(), folder / "library.png"))
                std::abort();
        },
        [&] {
            run_cli({"vips", "embed", source.string(), (folder / "cli.png").string(), std::to_string(layout.pad_x),
                        std::to_string(layout.pad_y), std::to_string(layout.square_size), std::to_string(layout.square_size), "--extend",
                        "background", "--background", "255"},
                folder.path());
        });
}
BENCHMARK(BM_SquarePadPng)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Lanczos3HalfSizePng(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path());
    compare(
        state,
        [&] {
            auto const decoded = image::decode_file(source);
            auto const resized = image::resize_lanczos3(decoded.value(), kWidth / 2, kHeight / 2);
            if (!image_save::save_dynamic_image_to_path(resized.value(), folder / "library.png"))
                std::abort();
        },
        [&] {
            run_cli({"vips", "resize", source.string(), (folder / "cli.png").string(), "0.5", "--kernel", "lanczos3"}, folder.path());
        });
}
BENCHMARK(BM_Lanczos3HalfSizePng)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CropPng(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path());
    auto const output = folder / "library.png";
    compare(
        state,
        [&] {
            if (!velmora::api::paths::crop_image_file({source.string(), output.string(), 200, 150, 800, 600}))
                std::abort();
        },
        [&] {
            run_cli({"vips", "crop", source.string(), (folder / "cli.png").string(), "200", "150", "800", "600"}, folder.path());
        });
}
BENCHMARK(BM_CropPng)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two sources scaled to half width and stacked into one PNG; the tool resizes
// each into an uncompressed TIFF (its arrayjoin crashes on its own .v files)
// and joins them.
void BM_MergeVerticalPng(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path());
    auto const scale = std::to_string(0.5);
    compare(
        state,
        [&] {
            auto const merged = velmora::api::paths::merge_image_files_vertical_impl(
                std::stop_token {}, {{source.string(), source.string()}, (folder / "library.png").string(), kWidth / 2});
            if (!merged)
                std::abort();
            // Free names are never overwritten: every run writes the same name.
            fs::remove(*merged);
        },
        [&] {
            for (auto const* part : {"top.tif", "bottom.tif"})
                run_cli({"vips", "resize", source.string(), (folder / part).string(), scale, "--kernel", "lanczos3"}, folder.path());
            run_cli({"vips", "arrayjoin", (folder / "top.tif").string() + " " + (folder / "bottom.tif").string(),
                        (folder / "cli.png").string(), "--across", "1"},
                folder.path());
        });
}
BENCHMARK(BM_MergeVerticalPng)->Unit(benchmark::kMillisecond)->Iterations(5);

// The commands against libvips called in this process for the same work:
// the file opened for one pass top to bottom, cut or scaled, encoded as PNG
// and written through the same atomic file writer. command_over_libvips > 1
// means the command is slower.
template <class Command, class Reference>
void compare_in_process(benchmark::State& state, Command&& command, Reference&& reference)
{
    auto const [command_ms, reference_ms] = mean_times(state, command, reference);
    state.counters["command_ms"] = command_ms;
    state.counters["libvips_ms"] = reference_ms;
    state.counters["command_over_libvips"] = command_ms / reference_ms;
}

image::Image opened_for_one_pass(fs::path const& source)
{
    return image::Image::new_from_file(source.c_str(), image::Image::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
}

void write_png(image::Image const& picture, fs::path const& path)
{
    void* buffer = nullptr;
    size_t size = 0;
    picture.write_to_buffer(".png", &buffer, &size);
    std::string const bytes(static_cast<char const*>(buffer), size);
    g_free(buffer);
    if (!velmora::infra::atomic_file::write_file(path, bytes))
        std::abort();
}

void BM_CropPngOverInProcessLibvips(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path());
    auto const output = folder / "command.png";
    compare_in_process(
        state,
        [&] {
            if (!velmora::api::paths::crop_image_file({source.string(), output.string(), 200, 150, 800, 600}))
                std::abort();
        },
        [&] { write_png(opened_for_one_pass(source).extract_area(200, 150, 800, 600), folder / "libvips.png"); });
}
BENCHMARK(BM_CropPngOverInProcessLibvips)->Unit(benchmark::kMillisecond)->Iterations(10);

// Each source scaled to half width, given opaque alpha and stacked.
void BM_MergeVerticalPngOverInProcessLibvips(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path());
    compare_in_process(
        state,
        [&] {
            auto const merged = velmora::api::paths::merge_image_files_vertical_impl(
                std::stop_token {}, {{source.string(), source.string()}, (folder / "command.png").string(), kWidth / 2});
            if (!merged)
                std::abort();
            fs::remove(*merged);
        },
        [&] {
            std::vector<image::Image> parts;
            for (int part = 0; part < 2; ++part)
                parts.push_back(opened_for_one_pass(source)
                                    .resize(0.5, image::Image::option()->set("kernel", VIPS_KERNEL_LANCZOS3))
                                    .bandjoin_const({255.0}));
            write_png(image::Image::arrayjoin(parts, image::Image::option()->set("across", 1)), folder / "libvips.png");
        });
}
BENCHMARK(BM_MergeVerticalPngOverInProcessLibvips)->Unit(benchmark::kMillisecond)->Iterations(10);

// The frame strip's cells: 21 frames of 1080p fitted into 480 x 270 cells on
// black, against libvips in this process fitting the same frames one after
// another, each on libvips' own threads.
void BM_StripCells21FramesOverInProcessLibvips(benchmark::State& state)
{
    velmora::testing::TempDir folder;
    auto const source = write_source(folder.path(), 1920, 1080);
    std::vector<fs::path> frames;
    for (int index = 0; index < 21; ++index) {
        frames.push_back(folder / ("frame_" + std::to_string(index) + ".png"));
        fs::create_hard_link(source, frames.back());
    }
    compare_in_process(
        state,
        [&] {
            if (auto const cells = velmora::core::media::fit_strip_cells(frames, {480, 270}); !cells || cells->size() != frames.size())
                std::abort();
        },
        [&] {
            for (auto const& frame : frames) {
                auto const fitted = opened_for_one_pass(frame).resize(0.25, image::Image::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
                (void)image::Image::black(480, 270, image::Image::option()->set("bands", 3))
                    .cast(VIPS_FORMAT_UCHAR)
                    .insert(fitted, 0, 0)
                    .copy_memory();
            }
        });
}
BENCHMARK(BM_StripCells21FramesOverInProcessLibvips)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
