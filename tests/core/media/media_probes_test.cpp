/*
 * Checks how the text for a video's length and size is parsed, and what the probes report for
 * generated clips and for a file that holds no video. The parsing tests walk tables in which a row
 * carries either a value or an exact error message. The probe test compares the single probes with
 * the combined duration and size probe, then gives them a plain text file that has a video's name.
 */
#include "core/media/media_probes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

using velmora::testing::ClipSpec;
using velmora::testing::error_of;
using velmora::testing::make_clip;
using velmora::testing::TempDir;
using velmora::testing::write_file;

TEST(MediaToolsProbes, duration_text_is_a_positive_finite_decimal)
{
    struct Case {
        std::string text;
        std::optional<double> seconds;
        std::string error;
    };
    // Text that is not a plain number is quoted in the message, while a number that parses but is
    // zero, negative or infinite gets the fixed unreadable text.
    Case const cases[] = {
        {"12.5", 12.5, ""},
        {"+3", 3.0, ""},
        {"N/A", std::nullopt, "无法解析视频时长: N/A"},
        {"", std::nullopt, "无法解析视频时长: "},
        {"1.5s", std::nullopt, "无法解析视频时长: 1.5s"},
        {"0", std::nullopt, std::string(kDurationUnreadable)},
        {"-2", std::nullopt, std::string(kDurationUnreadable)},
        {"inf", std::nullopt, std::string(kDurationUnreadable)},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.text);
        auto const parsed = parse_video_duration_text(test_case.text);
        // No row expects -1, so a failed parse cannot pass for a value.
        if (test_case.seconds)
            EXPECT_EQ(parsed.value_or(-1), *test_case.seconds);
        else
            EXPECT_EQ(error_of(parsed), test_case.error);
    }
}

TEST(MediaToolsProbes, size_text_is_width_x_height_both_non_zero)
{
    struct Case {
        std::string text;
        std::optional<VideoSize> size;
        std::string error;
    };
    // Without an x the whole text is quoted; with one, the message names the side that failed.
    // 4294967296 is 2^32, one more than an unsigned 32-bit number holds. A zero side parses but is
    // then refused with the fixed text.
    Case const cases[] = {
        {"1080x1920", VideoSize {1080, 1920}, ""},
        {" 64 x 48", VideoSize {64, 48}, ""},
        {"1080x", std::nullopt, "无法解析视频高度: "},
        {"1080", std::nullopt, "无法解析视频分辨率: 1080"},
        {"-1x5", std::nullopt, "无法解析视频宽度: -1"},
        {"5x4294967296", std::nullopt, "无法解析视频高度: 4294967296"},
        {"+12x0", std::nullopt, std::string(kSizeUnreadable)},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.text);
        auto const parsed = parse_video_size_text(test_case.text);
        if (test_case.size)
            EXPECT_EQ(parsed.value_or(VideoSize {0, 0}), *test_case.size);
        else
            EXPECT_EQ(error_of(parsed), test_case.error);
    }
}

TEST(MediaToolsProbes, probes_read_a_real_video_and_word_what_they_cannot_read)
{
    TempDir folder;
    // A name the tools would otherwise take for an option.
    auto const video = make_clip(folder / "-clip.mp4", ClipSpec {.seconds = "2", .size = "320x180", .sound_seconds = "2"}).string();
    auto const silent = make_clip(folder / "silent.mp4", ClipSpec {.seconds = "1"}).string();
    auto const duration = probe_video_duration_secs(video);
    ASSERT_TRUE(duration.has_value()) << error_of(duration);
    EXPECT_NEAR(*duration, 2.0, 0.05);
    EXPECT_EQ(probe_video_size(video).value_or(VideoSize {0, 0}), (VideoSize {320, 180}));
    EXPECT_EQ(probe_has_audio_stream(video).value_or(false), true);
    // The fallback is the opposite of the expected answer, so a probe that fails also fails the
    // check.
    EXPECT_EQ(probe_has_audio_stream(silent).value_or(true), false);
    EXPECT_EQ(probe_has_video_packet(video).value_or(false), true);
    auto const both = probe_video_duration_and_size(video);
    ASSERT_TRUE(both.has_value()) << error_of(both);
    EXPECT_EQ(both->duration, *duration);
    EXPECT_EQ(both->size.value_or(VideoSize {0, 0}), (VideoSize {320, 180}));

    auto const notes = (folder / "notes.mp4").string();
    write_file(notes, "not a video");
    EXPECT_EQ(error_of(probe_video_duration_secs(notes)), kDurationUnreadable);
    EXPECT_EQ(error_of(probe_has_audio_stream(notes)), kAudioUnreadable);
    EXPECT_EQ(error_of(probe_video_size(notes)), kSizeUnreadable);
    // A file without video is a plain no for this probe, whereas the others return an error for
    // it.
    EXPECT_EQ(probe_has_video_packet(notes).value_or(true), false);
    EXPECT_EQ(error_of(probe_video_duration_and_size(notes)), kDurationUnreadable);
}

} // namespace
} // namespace velmora::core::media
