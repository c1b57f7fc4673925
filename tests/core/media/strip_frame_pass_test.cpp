#include "core/media/strip_frame_pass.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/image/raster.h"
#include "core/media/media_probes.h"
#include "core/media/video_frame_strip.h"
#include "infra/media/frame_pass.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

namespace fs = std::filesystem;
using infra::media::FrameSeek;
using velmora::testing::ClipSpec;
using velmora::testing::make_clip;
using velmora::testing::TempDir;

std::vector<std::uint8_t> pixels_of(fs::path const& path)
{
    auto const decoded = core::image::decode_file(path);
    EXPECT_TRUE(decoded.has_value()) << path;
    return decoded ? core::image::to_pixels(*decoded).value() : std::vector<std::uint8_t> {};
}

TEST(VideoFrameStripPass, every_strip_seek_and_last_frame_fallback_gives_the_frame_of_its_own_run)
{
    TempDir folder;
    // The sound outlasts the picture, so the last times have no frame.
    auto const video = make_clip(folder / "clip.mp4", ClipSpec {.seconds = "2.5", .size = "64x48", .sound_seconds = "3"}).string();
    auto const duration = probe_video_duration_secs(video).value();
    auto const times = collect_video_strip_seek_times(duration);
    auto const pass = StripFramePass::run(video, folder.path(), times, duration);
    // The last time is the end: the first fallback of a run of its own ran
    // beside the pass, and its answer below is that of a run made now.
    EXPECT_EQ(pass.run_ahead(), FrameSeek::input_at(duration - 0.001));

    std::vector<FrameSeek> seeks;
    std::ranges::transform(times, std::back_inserter(seeks), FrameSeek::at);
    std::ranges::copy(strip_last_frame_fallbacks(duration), std::back_inserter(seeks));
    std::size_t missing = 0;
    for (std::size_t index = 0; index < seeks.size(); ++index) {
        auto const& seek = seeks[index];
        SCOPED_TRACE(fmt::format("{} | {}", fmt::join(seek.before_input(), " "), fmt::join(seek.after_input(), " ")));
        auto const from_pass = folder / fmt::format("pass_frame_{}.png", index);
        auto const alone = folder / fmt::format("alone_frame_{}.png", index);
        auto const passed = pass.extract(from_pass, seek);
        ASSERT_EQ(passed, infra::media::run_ffmpeg_extract_one_frame(video, alone.string(), seek).has_value());
        // The pass has the frames of the seeks after the input, and only those.
        EXPECT_EQ(pass.holds(seek), passed && infra::media::frame_at_seek(seek, {}).has_value());
        if (passed) {
            EXPECT_EQ(pixels_of(from_pass), pixels_of(alone));
        }
        missing += passed ? 0 : 1;
    }
    // The seeks to 2.5 and 3.0 s and the first fallbacks find nothing.
    EXPECT_GE(missing, 3U);
}

TEST(VideoFrameStripPass, a_run_ahead_that_the_pass_makes_needless_is_stopped_and_leaves_no_image)
{
    TempDir folder;
    // 51 frames, the last at 2.0 s: the last time is 0.04 s before the end
    // and has its frame in the pass.
    auto const video = make_clip(folder / "clip.mp4", ClipSpec {.seconds = "2.04", .size = "64x48"}).string();
    auto const duration = probe_video_duration_secs(video).value();
    auto const times = collect_video_strip_seek_times(duration);
    ASSERT_LT(duration - times.back(), 0.1);
    auto const pass = StripFramePass::run(video, folder.path(), times, duration);
    EXPECT_TRUE(pass.holds(FrameSeek::at(times.back())));
    EXPECT_EQ(pass.run_ahead(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "ahead.png"));
    // Its seek is still answered, by a run of its own.
    auto const seek = FrameSeek::input_at(duration - 0.001);
    EXPECT_EQ(pass.extract(folder / "late.png", seek),
        infra::media::run_ffmpeg_extract_one_frame(video, (folder / "alone.png").string(), seek).has_value());
}

} // namespace
} // namespace velmora::core::media
