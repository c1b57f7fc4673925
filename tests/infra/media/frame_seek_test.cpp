#include "infra/media/frame_seek.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "infra/media/media_tools.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace velmora::infra::media {
namespace {

using velmora::testing::make_clip;
using velmora::testing::read_file;
using velmora::testing::TempDir;

TEST(FrameSeek, each_place_is_spelled_around_the_input_as_the_tool_reads_it)
{
    using Arguments = std::vector<std::string>;
    struct Case {
        FrameSeek seek;
        Arguments before_input;
        Arguments after_input;
    };
    Case const cases[] = {
        {FrameSeek::at(0.5), {}, {"-ss", "0.500"}},
        {FrameSeek::at(12.3456), {}, {"-ss", "12.346"}},
        {FrameSeek::input_at(1.25), {"-ss", "1.250"}, {}},
        {FrameSeek::from_end(0.5), {"-sseof", "-0.500"}, {}},
        {FrameSeek::reversed(), {}, {"-vf", "reverse"}},
    };
    for (auto const& [seek, before_input, after_input] : cases) {
        SCOPED_TRACE(fmt::format("{} | {}", fmt::join(before_input, " "), fmt::join(after_input, " ")));
        EXPECT_EQ(seek.before_input(), before_input);
        EXPECT_EQ(seek.after_input(), after_input);
    }
    EXPECT_NE(FrameSeek::at(1), FrameSeek::input_at(1));
}

TEST(FrameSeek, a_frame_run_takes_the_frame_at_the_seek_and_none_past_the_end)
{
    TempDir folder;
    auto const video = make_clip(folder / "clip.mp4", "1").string();
    auto const image = folder / "frame.jpg";
    for (auto const& seek : {FrameSeek::at(0.5), FrameSeek::input_at(0.5), FrameSeek::from_end(0.5), FrameSeek::reversed()}) {
        auto const extracted = run_ffmpeg_extract_one_frame(video, image.string(), seek);
        ASSERT_TRUE(extracted.has_value()) << extracted.error().message;
        EXPECT_EQ(read_file(image).substr(0, 2), "\xFF\xD8");
    }
    auto const past_end = run_ffmpeg_extract_one_frame(video, image.string(), FrameSeek::at(5));
    ASSERT_FALSE(past_end.has_value());
    EXPECT_EQ(past_end.error().message, fmt::format(fmt::runtime(kFrameNotWritten), image.string()));
}

} // namespace
} // namespace velmora::infra::media
