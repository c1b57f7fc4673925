/*
 * Checks the cutting of a long video into 15-second parts, first the planning and naming on plain
 * numbers, then whole splits of generated clips. A plan entry carries exact bounds for the cut and
 * whole seconds for the file name, which the template expansion puts in place of its placeholders.
 * The split tests create the output folder beforehand, then compare the returned parts with what
 * is on disk, since a refused or stopped split must leave nothing there.
 */
#include "core/media/video_segments.h"

#include <algorithm>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/media/media_probes.h"
#include "infra/background/job_group.h"
#include "support/media_fixtures.h"
#include "support/runtime_bundle.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ClipSpec;
using velmora::testing::error_of;
using velmora::testing::make_clip;
using velmora::testing::names_in;
using velmora::testing::TempDir;

// Expected bounds of a plan's last part: the exact seconds, then the same values cut down to whole
// seconds as the file name shows them, so 31.5 becomes 31.
struct Bounds {
    double start;
    double end;
    std::uint32_t start_sec;
    std::uint32_t end_sec;
};

TEST(VideoSegments, plan_cuts_15_second_parts_and_drops_a_rest_within_the_tolerance)
{
    struct Case {
        double duration;
        std::size_t parts; // 0: refused
        Bounds last;
    };
    // The rows sit on both sides of a 0.001 s tolerance. 15.001 still counts as a single part and
    // is refused, while 15.0011 gets a second part. 30.0005 leaves a rest of 0.0005, which is
    // dropped, so the last part ends at 30. At the upper end 180.001 still gives twelve parts and
    // 180.0011 is refused.
    Case const cases[] = {
        {15.0, 0, {}},
        {15.001, 0, {}},
        {15.0011, 2, {15, 15.0011, 15, 15}},
        {30.0005, 2, {15, 30, 15, 30}},
        {31.5, 3, {30, 31.5, 30, 31}},
        {180.0, 12, {165, 180, 165, 180}},
        {180.001, 12, {165, 180, 165, 180}},
        {180.0011, 0, {}},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.duration);
        auto const plan = plan_video_segments(test_case.duration);
        if (test_case.parts == 0) {
            EXPECT_EQ(error_of(plan), kSegmentDurationOutOfRange);
            continue;
        }
        ASSERT_TRUE(plan.has_value()) << error_of(plan);
        ASSERT_EQ(plan->size(), test_case.parts);
        // Stops short of the last part, whose bounds come from the table. The earlier ones are
        // full length and end exactly where the next begins, so the plan has neither gap nor
        // overlap.
        for (std::size_t position = 0; position + 1 < plan->size(); ++position) {
            EXPECT_EQ((*plan)[position].index, position + 1);
            EXPECT_EQ((*plan)[position].start, 15.0 * static_cast<double>(position));
            EXPECT_EQ((*plan)[position].end, (*plan)[position + 1].start);
        }
        auto const& last = plan->back();
        EXPECT_EQ(last.index, test_case.parts);
        EXPECT_DOUBLE_EQ(last.start, test_case.last.start);
        EXPECT_DOUBLE_EQ(last.end, test_case.last.end);
        EXPECT_EQ(last.start_sec, test_case.last.start_sec);
        EXPECT_EQ(last.end_sec, test_case.last.end_sec);
    }
    // A tail of 0.0011 s starts and ends in the same whole second, so its name reads 15 to 15.
    auto const short_tail = plan_video_segments(15.0011).value();
    EXPECT_EQ(expand_segment_name_template(kDefaultSegmentNameTemplate, short_tail[1], "clip", "mp4"), "分段2_15至15秒_clip.mp4");
}

TEST(VideoSegments, template_placeholders_are_replaced_and_only_a_plain_name_is_accepted)
{
    SegmentPlanEntry const entry {3, 30, 31.5, 30, 31};
    struct Case {
        std::string name_template;
        std::string name;
        bool plain;
    };
    // Expansion itself refuses nothing: "../x{index}.mp4" becomes "../x3.mp4", and only the
    // separate name check turns it down. That check also rejects a backslash, which Linux would
    // allow in a file name.
    Case const cases[] = {
        {std::string(kDefaultSegmentNameTemplate), "分段3_30至31秒_clip.MOV", true},
        {"{stem}-{index}-{index}.{ext}", "clip-3-3.MOV", true},
        {"part.mp4", "part.mp4", true},
        {"../x{index}.mp4", "../x3.mp4", false},
        {"a\\{stem}", "a\\clip", false},
        {"..", "..", false},
        {".", ".", false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name_template);
        auto const name = expand_segment_name_template(test_case.name_template, entry, "clip", "MOV");
        EXPECT_EQ(name, test_case.name);
        EXPECT_EQ(is_plain_file_name(name), test_case.plain);
    }
    // The explicit length keeps the zero byte and the "b" after it; built from the bare literal,
    // the string would end at "a" and pass as plain.
    EXPECT_FALSE(is_plain_file_name(std::string("a\0b", 3)));
}

TEST(VideoSegments, a_long_video_is_cut_into_parts_that_never_replace_a_file)
{
    TempDir folder;
    auto const output = folder / "product";
    fs::create_directories(output);
    struct Case {
        std::string name;
        std::string_view sound_seconds;
    };
    // The silent one's name would read as an option if handed on as it is.
    Case const cases[] = {{"clip.mp4", "31.5"}, {"-clip.mp4", ""}};
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // The last field is the length of the sound. When it is empty the clip has no audio
        // stream, and its parts must have none either.
        auto const source = make_clip(folder / test_case.name, ClipSpec {"31.5", "320x240", test_case.sound_seconds});
        auto const stem = source.stem().string();
        auto const parts = split_video_into_15s_segments(std::stop_token {}, {" " + source.string() + " ", output.string(), std::nullopt});
        ASSERT_TRUE(parts.has_value()) << error_of(parts);
        std::vector<SplitVideoSegmentFile> const expected {
            {(output / fmt::format("分段1_0至15秒_{}.mp4", stem)).string(), 1, 0, 15},
            {(output / fmt::format("分段2_15至30秒_{}.mp4", stem)).string(), 2, 15, 30},
            {(output / fmt::format("分段3_30至31秒_{}.mp4", stem)).string(), 3, 30, 31},
        };
        EXPECT_EQ(*parts, expected);
        double const lengths[] = {15, 15, 1.5};
        for (std::size_t position = 0; position < parts->size(); ++position) {
            auto const& part = (*parts)[position].path;
            // Encoded lengths fall on frame boundaries, not exactly on the planned cut, hence the
            // margin of 0.1 s.
            EXPECT_NEAR(probe_video_duration_secs(part).value_or(0), lengths[position], 0.1) << part;
            EXPECT_EQ(probe_has_audio_stream(part).value_or(false), !test_case.sound_seconds.empty()) << part;
        }
    }
    // Both videos were cut into the same folder; their stems, "clip" and "-clip", keep the names
    // apart.
    auto const parts = names_in(output);

    // Again, with a template of spaces: the same names, numbered.
    auto const again = split_video_into_15s_segments(std::stop_token {}, {(folder / "clip.mp4").string(), output.string(), "   "});
    ASSERT_TRUE(again.has_value()) << error_of(again);
    ASSERT_EQ(again->size(), 3U);
    EXPECT_EQ((*again)[0].path, (output / "分段1_0至15秒_clip2.mp4").string());
    EXPECT_EQ((*again)[2].path, (output / "分段3_30至31秒_clip2.mp4").string());
    auto after = names_in(output);
    // Exactly three more names than before: had a new part replaced an old one, the count would
    // fall short.
    EXPECT_EQ(after.size(), parts.size() + 3);
    // A name starting with a dot would be a working file left behind.
    EXPECT_TRUE(std::ranges::none_of(after, [](std::string const& name) { return name.starts_with('.'); }));

    // A name leading out of the folder is refused before anything is written.
    auto const outside
        = split_video_into_15s_segments(std::stop_token {}, {(folder / "clip.mp4").string(), output.string(), "../x{index}.mp4"});
    EXPECT_EQ(error_of(outside), kSegmentTemplateInvalid);
    EXPECT_EQ(names_in(output), after);
    EXPECT_FALSE(fs::exists(folder / "x1.mp4"));
}

TEST(VideoSegments, a_stop_request_kills_the_running_encode_and_leaves_no_part)
{
    TempDir folder;
    auto const source = make_clip(folder / "clip.mp4", ClipSpec {"31.5", "640x360", "31.5"});
    auto const output = folder / "product";
    fs::create_directories(output);
    // Declared before the thread that uses it, so it still exists when the jthread's destructor
    // joins.
    std::stop_source stop;
    // Asked once the first part's encode writes.
    std::jthread requester([&] {
        // Any name in the folder counts, a temporary one too. If none appears within 60 s no stop
        // is requested, and the split then runs to its end and fails the check on its error
        // instead of hanging.
        auto const writing = [&] { return !names_in(output).empty(); };
        if (velmora::testing::wait_until(writing, std::chrono::seconds(60)))
            stop.request_stop();
    });
    auto const parts = split_video_into_15s_segments(stop.get_token(), {source.string(), output.string(), std::nullopt});
    EXPECT_EQ(error_of(parts), infra::background::kStoppedAtExit);
    EXPECT_EQ(names_in(output), std::vector<std::string> {});

    // The token is already stopped here, so the split must give up with the same error without
    // leaving a file.
    auto const stopped_before = split_video_into_15s_segments(stop.get_token(), {source.string(), output.string(), std::nullopt});
    EXPECT_EQ(error_of(stopped_before), infra::background::kStoppedAtExit);
    EXPECT_EQ(names_in(output), std::vector<std::string> {});
}

TEST(VideoSegments, a_tail_of_sound_without_picture_gives_no_part)
{
    TempDir folder;
    // The picture lasts 15 s and the sound 15.03 s. The whole length is therefore enough for a
    // split, but the second part, from 15 to 15.03, would hold no frame; it must be missing from
    // both the result and the folder.
    auto const source = make_clip(folder / "tail.mp4", ClipSpec {"15", "320x240", "15.03"});
    ASSERT_GT(probe_video_duration_secs(source.string()).value_or(0), kShortestSplitSeconds);
    auto const parts = split_video_into_15s_segments(std::stop_token {}, {source.string(), folder.path().string(), "part{index}.mp4"});
    ASSERT_TRUE(parts.has_value()) << error_of(parts);
    EXPECT_EQ(*parts, (std::vector<SplitVideoSegmentFile> {{(folder / "part1.mp4").string(), 1, 0, 15}}));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string> {"part1.mp4", "tail.mp4"}));
}

TEST(VideoSegments, refusals_name_what_is_missing_or_out_of_range)
{
    TempDir folder;
    auto const short_video = make_clip(folder / "short.mp4", "2").string();
    auto const folder_text = folder.path().string();
    struct Case {
        SplitRequest payload;
        std::string_view error;
    };
    // Each row breaks one thing. A folder given as the source counts as a missing video, and the
    // last row has valid paths but a clip of only 2 s, which is too short to be cut.
    Case const cases[] = {
        {{" ", folder_text, std::nullopt}, kSegmentPathsEmpty},
        {{short_video, "", std::nullopt}, kSegmentPathsEmpty},
        {{(folder / "none.mp4").string(), folder_text, std::nullopt}, kSourceVideoMissing},
        {{folder_text, folder_text, std::nullopt}, kSourceVideoMissing},
        {{short_video, (folder / "none").string(), std::nullopt}, kSegmentFolderUnavailable},
        {{short_video, folder_text, std::nullopt}, kSegmentDurationOutOfRange},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.payload.source_path + " | " + test_case.payload.output_dir);
        EXPECT_EQ(error_of(split_video_into_15s_segments(std::stop_token {}, test_case.payload)), test_case.error);
    }
}

} // namespace
} // namespace velmora::core::media
