// The video commands against plain ffmpeg command lines doing the same work
// in the same run: the split of a 31.5 s 1280x720 clip with sound (three
// encodes with the same filters and codecs), and the frame strip of a 10 s
// clip (one run that samples two frames a second into a 4x6 tile) and of a
// 10 s 1080p clip against one plain decode of it. Each
// benchmark reports both times per run and their ratio (command_over_cli > 1
// means the command is slower).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/media/video_frame_strip.h"
#include "core/media/video_segments.h"
#include "infra/media/ffmpeg.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace velmora;

void run_ffmpeg(std::vector<std::string> arguments, fs::path const& folder)
{
    arguments.insert(arguments.begin(), {infra::ffmpeg::ffmpeg_path().value().string(), "-hide_banner", "-nostdin", "-y"});
    auto const result = testing::run_process(arguments, {{"PATH", "/usr/bin:/bin"}}, folder);
    if (result.exit_status != 0)
        std::abort();
}

// A test pattern of `seconds` with a sine tone.
fs::path make_clip(fs::path const& folder, std::string_view seconds, std::string_view size = "1280x720")
{
    auto const path = folder / "clip.mp4";
    run_ffmpeg({"-loglevel", "error", "-f", "lavfi", "-i", fmt::format("testsrc=duration={}:size={}:rate=25", seconds, size), "-f", "lavfi",
                   "-i", fmt::format("sine=frequency=440:duration={}", seconds), "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", path.string()},
        folder);
    return path;
}

template <class Command, class Cli>
void compare(benchmark::State& state, Command&& command, Cli&& cli)
{
    Clock::duration command_time {};
    Clock::duration cli_time {};
    for (auto _ : state) {
        auto const start = Clock::now();
        command();
        auto const middle = Clock::now();
        cli();
        command_time += middle - start;
        cli_time += Clock::now() - middle;
    }
    auto const runs = static_cast<double>(state.iterations());
    auto const command_ms = std::chrono::duration<double, std::milli>(command_time).count() / runs;
    auto const cli_ms = std::chrono::duration<double, std::milli>(cli_time).count() / runs;
    state.counters["command_ms"] = command_ms;
    state.counters["ffmpeg_cli_ms"] = cli_ms;
    state.counters["command_over_cli"] = command_ms / cli_ms;
}

// A fresh folder for each run's outputs.
fs::path renewed(fs::path const& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void BM_SplitVideo31sInto15sParts(benchmark::State& state)
{
    testing::TempDir folder;
    auto const clip = make_clip(folder.path(), "31.5");
    compare(
        state,
        [&] {
            auto const parts
                = core::media::split_video_into_15s_segments(std::stop_token {}, {clip.string(), renewed(folder / "command").string(), {}});
            if (!parts || parts->size() != 3)
                std::abort();
        },
        [&] {
            auto const output = renewed(folder / "cli");
            double const bounds[][2] = {{0, 15}, {15, 30}, {30, 31.5}};
            for (auto const& [start, end] : bounds) {
                run_ffmpeg(
                    {"-loglevel", "warning", "-i", clip.string(), "-vf",
                        fmt::format("trim=start={:.6f}:end={:.6f},setpts=PTS-STARTPTS,scale=trunc(iw/2)*2:trunc(ih/2)*2", start, end),
                        "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-af",
                        fmt::format("atrim=start={:.6f}:end={:.6f},asetpts=PTS-STARTPTS", start, end), "-c:a", "aac", "-b:a", "192k",
                        "-movflags", "+faststart", "-max_muxing_queue_size", "1024", (output / fmt::format("{}.mp4", start)).string()},
                    folder.path());
            }
        });
}
BENCHMARK(BM_SplitVideo31sInto15sParts)->Unit(benchmark::kMillisecond)->Iterations(2);

void build_strip(fs::path const& clip, fs::path const& output)
{
    if (!core::media::build_video_frame_strip(std::stop_token {}, {clip.string(), renewed(output).string()}))
        std::abort();
}

void BM_FrameStrip10s(benchmark::State& state)
{
    testing::TempDir folder;
    auto const clip = make_clip(folder.path(), "10");
    compare(
        state, [&] { build_strip(clip, folder / "command"); },
        [&] {
            auto const output = renewed(folder / "cli");
            run_ffmpeg({"-loglevel", "error", "-i", clip.string(), "-vf", "fps=2,scale=480:-2,tile=4x6", "-frames:v", "1", "-update", "1",
                           (output / "strip.png").string()},
                folder.path());
        });
}
BENCHMARK(BM_FrameStrip10s)->Unit(benchmark::kMillisecond)->Iterations(3);

// The frame strip of a 1080p clip against one plain decode of the clip:
// what the strip costs over the least any tool reading every frame pays. The
// tools' check runs once per process, so it is paid before the timed runs
// and reported on its own (nothing when an earlier benchmark paid it).
void frame_strip_1080p_over_one_decode(benchmark::State& state, std::string_view seconds)
{
    testing::TempDir folder;
    auto const clip = make_clip(folder.path(), seconds, "1920x1080");
    auto const check_start = Clock::now();
    if (!infra::ffmpeg::ensure_tools_available())
        std::abort();
    state.counters["tools_check_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - check_start).count();
    compare(
        state, [&] { build_strip(clip, folder / "command"); },
        [&] {
            run_ffmpeg({"-loglevel", "error", "-i", clip.string(), "-an", "-f", "null", "-"}, folder.path());
        });
}

// The last time, 10 s, has no frame: the first fallback that the pass cannot
// answer decodes the clip again, beside the pass.
void BM_FrameStrip10s1080pOverOneDecode(benchmark::State& state) { frame_strip_1080p_over_one_decode(state, "10"); }
BENCHMARK(BM_FrameStrip10s1080pOverOneDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every time, up to 9.5 s, has its frame in the pass: one decode in all.
void BM_FrameStrip9_7s1080pOverOneDecode(benchmark::State& state) { frame_strip_1080p_over_one_decode(state, "9.7"); }
BENCHMARK(BM_FrameStrip9_7s1080pOverOneDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
