/*
 * Tests how a short video becomes one square picture of its frames, from the planning functions up
 * to the finished file. The first tests pin down the grid shape, the seek times, the fallbacks for
 * the last frame and the output folder, which need no video. The later ones build strips from
 * generated clips and compare the result with one put together step by step from separate ffmpeg
 * runs. Stops, time limits and bad input are tested for their exact message and for what remains
 * in the output folder, where frames are kept while the strip is being built.
 */
#include "core/media/video_frame_strip.h"

#include <algorithm>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "core/media/media_probes.h"
#include "core/media/strip_canvas.h"
#include "infra/background/job_group.h"
#include "infra/media/media_tools.h"
#include "support/media_fixtures.h"
#include "support/runtime_bundle.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

namespace fs = std::filesystem;
using infra::media::FrameSeek;
using velmora::testing::ClipSpec;
using velmora::testing::error_of;
using velmora::testing::make_clip;
using velmora::testing::names_in;
using velmora::testing::TempDir;

// Whether every pixel of the rectangle is opaque black in a decoded RGBA picture.
bool all_opaque_black(std::vector<std::uint8_t> const& pixels, int width, int left, int top, int right, int bottom)
{
    // Right and bottom are exclusive, so an empty rectangle counts as black.
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            // Pixels lie row by row at four bytes each: with width 1920, column 480 of row 1
            // starts at (1920 + 480) * 4 = 9600. The operands are widened before the
            // multiplication, so the product is not computed in int.
            auto const at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            if (pixels[at] != 0 || pixels[at + 1] != 0 || pixels[at + 2] != 0 || pixels[at + 3] != 255)
                return false;
        }
    }
    return true;
}

TEST(VideoFrameStrip, grid_columns_and_cells_follow_the_video_shape)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t columns;
        StripCell cell;
    };
    // The longer side of a cell is 480 and the other follows the video's shape: 1080x1350 gives
    // 480 * 1080 / 1350 = 384. For 4000x2 the short side would be 0.24, and it is held at 1 so
    // that the cell is not empty. Narrower videos get more columns, which keeps the grid closer to
    // a square.
    Case const cases[] = {
        {1080, 1350, 6, {384, 480}},
        {1080, 1620, 7, {320, 480}},
        {1280, 720, 4, {480, 270}},
        {1000, 700, 5, {480, 336}},
        {720, 720, 6, {480, 480}},
        {1080, 1920, 8, {270, 480}},
        {1920, 1080, 4, {480, 270}},
        {4000, 2, 4, {480, 1}},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", test_case.width, test_case.height));
        EXPECT_EQ(strip_grid_columns(test_case.width, test_case.height), test_case.columns);
        EXPECT_EQ(strip_cell_size(test_case.width, test_case.height), test_case.cell);
    }
}

TEST(VideoFrameStrip, seek_times_every_half_second_within_the_accepted_durations)
{
    struct Case {
        double duration;
        std::size_t count; // 0: refused
        double last;
    };
    // The rows sit on both sides of the limits: 1.998 and 15.002 are refused, 1.999 and 15.001
    // pass. The last time is the largest half second within the duration, so 10.2344 ends at 10
    // and has 10 / 0.5 + 1 = 21 times.
    Case const cases[] = {{1.998, 0, 0}, {1.999, 4, 1.5}, {10, 21, 10}, {10.2344, 21, 10}, {15.001, 31, 15}, {15.002, 0, 0}};
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.duration);
        if (test_case.count == 0) {
            EXPECT_EQ(error_of(check_strip_duration(test_case.duration)),
                fmt::format("视频时长须在 2～15 秒之间（当前约 {:.2f} 秒），任务未创建。", test_case.duration));
            continue;
        }
        EXPECT_TRUE(check_strip_duration(test_case.duration).has_value());
        auto const times = collect_video_strip_seek_times(test_case.duration);
        // The count must hold before the second and last entries are read.
        ASSERT_EQ(times.size(), test_case.count);
        EXPECT_EQ(times[1], 0.5);
        EXPECT_EQ(times.back(), test_case.last);
    }
    EXPECT_EQ(collect_video_strip_seek_times(1.999), (std::vector<double> {0, 0.5, 1.0, 1.5}));
    // The limits belong to the duration check, not to this function, which still gives the start
    // of the video for a duration of zero.
    EXPECT_EQ(collect_video_strip_seek_times(0), (std::vector<double> {0}));
}

TEST(VideoFrameStrip, last_frame_fallbacks_step_back_from_the_end_then_read_it_backwards)
{
    // The two kinds of seek differ in whether the time is given to ffmpeg after or before the
    // input; each offset from the end is tried in both ways.
    auto const after = FrameSeek::at;
    auto const before = FrameSeek::input_at;
    std::vector<FrameSeek> const tail {FrameSeek::from_end(0.5), FrameSeek::from_end(1.0), FrameSeek::from_end(3.0), FrameSeek::reversed()};
    // For 10 s the offsets are 0.001, 0.040, 0.250 and 0.500 s. The order matters, because the
    // first fallback that writes a frame supplies the last cell.
    auto expected = std::vector<FrameSeek> {
        after(9.999), before(9.999), after(9.960), before(9.960), after(9.750), before(9.750), after(9.500), before(9.500)};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(strip_last_frame_fallbacks(10), expected);

    // Offsets past the start all meet at 0, tried once.
    expected = {after(0), before(0)};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(strip_last_frame_fallbacks(0.0005), expected);
}

TEST(VideoFrameStrip, output_folder_is_tmp_beside_the_video_or_in_the_named_folder)
{
    fs::path const video("/work/clips/clip.mp4");
    struct Case {
        std::string raw;
        fs::path folder;
    };
    // Blank space around the text is dropped. An empty text, 0 and 1 all mean the video's own
    // folder; other text is taken as a folder path.
    Case const cases[] = {
        {"0", "/work/clips/.tmp"},
        {" 1 ", "/work/clips/.tmp"},
        {"", "/work/clips/.tmp"},
        {" /work/product ", "/work/product/.tmp"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(resolve_strip_output_directory(video, test_case.raw), test_case.folder) << test_case.raw;
}

TEST(VideoFrameStrip, a_ten_second_clip_becomes_one_black_square_grid_of_21_frames)
{
    TempDir folder;
    struct Case {
        std::string name;
        std::string_view size;
        std::string raw;
        StripCell cell;
        std::uint32_t columns;
        int side;
        int grid_height;
    };
    // The side is the larger of grid width and height for 21 frames. Wide: 4 * 480 = 1920 across
    // and 6 rows * 270 = 1620 down, so 1920. Tall: 8 * 270 = 2160 across and 3 rows * 480 = 1440
    // down, so 2160.
    Case const cases[] = {
        {"wide.mp4", "320x180", "0", {480, 270}, 4, 1920, 1620},
        {"tall.mp4", "180x320", " 1 ", {270, 480}, 8, 2160, 1440},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        auto const video = make_clip(folder / test_case.name, ClipSpec {.seconds = "10", .size = test_case.size});
        // The seek to the very end writes no frame: the last one comes from a fallback.
        EXPECT_FALSE(
            infra::media::run_ffmpeg_extract_one_frame(video.string(), (folder / "end.png").string(), FrameSeek::at(10)).has_value());

        auto const strip = build_video_frame_strip(std::stop_token {}, {video.string(), test_case.raw});
        ASSERT_TRUE(strip.has_value()) << error_of(strip);
        EXPECT_EQ(fs::path(strip->composite_absolute_path).parent_path(), folder / ".tmp");
        EXPECT_NEAR(strip->duration_sec, 10, 0.05);
        EXPECT_EQ(StripCell(strip->cell_width, strip->cell_height), test_case.cell);
        EXPECT_EQ(strip->grid_cols, test_case.columns);
        // Only the picture stays in the folder.
        EXPECT_EQ(names_in(folder / ".tmp"), std::vector<std::string> {fs::path(strip->composite_absolute_path).filename().string()});

        auto const picture = core::image::decode_file(strip->composite_absolute_path).value();
        ASSERT_EQ(picture.width(), test_case.side);
        ASSERT_EQ(picture.height(), test_case.side);
        ASSERT_EQ(picture.bands(), 4);
        auto const pixels = core::image::to_pixels(picture).value();
        // The 21st frame fills its cell of the last row; the cells after it
        // stay black, and so does everything below the grid.
        auto const cell_width = static_cast<int>(test_case.cell.width);
        auto const cell_height = static_cast<int>(test_case.cell.height);
        auto const last_top = test_case.grid_height - cell_height;
        // Frame 21 has index 20. With 4 columns it is in column 0, at left 0 and top 1350; with 8
        // columns it is in column 4, at left 1080 and top 960.
        auto const last_left = static_cast<int>(20 % test_case.columns) * cell_width;
        EXPECT_FALSE(all_opaque_black(pixels, test_case.side, last_left, last_top, last_left + cell_width, test_case.grid_height));
        EXPECT_TRUE(all_opaque_black(pixels, test_case.side, last_left + cell_width, last_top, test_case.side, test_case.grid_height));
        EXPECT_TRUE(all_opaque_black(pixels, test_case.side, 0, test_case.grid_height, test_case.side, test_case.side));
        // Both cases write beside their video in the same folder, so the first picture has to go
        // before the second case counts the names.
        fs::remove_all(folder / ".tmp");
    }
}

// The strip drawn from frames that each seek's own run writes, its last frame
// from the first fallback that writes one.
std::string strip_of_runs_alone(std::string const& video, fs::path const& folder)
{
    auto const duration = probe_video_duration_secs(video).value();
    auto const size = probe_video_size(video).value();
    auto const cell = strip_cell_size(size.width, size.height);
    auto const times = collect_video_strip_seek_times(duration);
    std::vector<fs::path> frames;
    for (std::size_t index = 0; index < times.size(); ++index) {
        auto const frame = folder / fmt::format("alone_{}.png", index);
        // A run that writes no frame converts to false here, which sends the loop on to the
        // fallbacks below.
        if (infra::media::run_ffmpeg_extract_one_frame(video, frame.string(), FrameSeek::at(times[index]))) {
            frames.push_back(frame);
            continue;
        }
        // A gap in the middle would shift the later frames into the wrong cells, so it is reported
        // instead of being filled.
        EXPECT_EQ(index + 1, times.size()) << "only the last time may have no frame";
        for (auto const& seek : strip_last_frame_fallbacks(duration)) {
            if (infra::media::run_ffmpeg_extract_one_frame(video, frame.string(), seek)) {
                frames.push_back(frame);
                break;
            }
        }
    }
    // The cells are fitted, laid out and encoded with the same functions the other tests use, so a
    // difference in the final bytes points to the frames or to how they were gathered.
    auto const cells = fit_strip_cells(frames, cell).value();
    auto const square = lay_out_strip_cells(cells, strip_grid_columns(size.width, size.height), cell).value();
    return encode_video_strip(square, folder / "alone.png").value();
}

TEST(VideoFrameStrip, the_strip_is_byte_for_byte_the_one_drawn_from_the_frames_of_their_own_runs)
{
    TempDir folder;
    struct Case {
        std::string_view name;
        ClipSpec spec;
    };
    // The last time has no frame in each; with the sound 0.4 s longer than
    // the picture, the fallbacks' seeks up to 0.25 s before the end find none
    // either, and the one 0.5 s before does.
    Case const cases[] = {
        {"sparse", {.seconds = "3", .size = "96x64", .key_frame_interval = "250"}},
        {"dense", {.seconds = "3", .size = "96x64", .key_frame_interval = "1"}},
        {"sound_after", {.seconds = "2.6", .size = "64x96", .sound_seconds = "3"}},
    };
    for (auto const& [name, spec] : cases) {
        SCOPED_TRACE(name);
        auto const video = make_clip(folder / fmt::format("{}.mp4", name), spec).string();
        // Giving each clip its own named folder keeps the strips of the cases apart.
        auto const strip = build_video_frame_strip(std::stop_token {}, {video, (folder / std::string(name)).string()});
        ASSERT_TRUE(strip.has_value()) << error_of(strip);
        auto const alone = folder / fmt::format("{}_alone", name);
        fs::create_directories(alone);
        // Whole files are compared, so the encoding has to match as well as the pixels.
        EXPECT_EQ(velmora::testing::read_file(strip->composite_absolute_path), strip_of_runs_alone(video, alone));
    }
}

TEST(VideoFrameStrip, empty_raw_folder_means_beside_the_video_and_a_named_folder_gets_its_own_tmp)
{
    TempDir folder;
    // A "%d" in a folder name is no numbered sequence for the frames.
    auto const clips = folder / "a%d";
    fs::create_directories(clips);
    auto const video = make_clip(clips / "clip.mp4", ClipSpec {.seconds = "2", .size = "96x64"});

    auto const beside = build_video_frame_strip(std::stop_token {}, {video.string(), ""});
    ASSERT_TRUE(beside.has_value()) << error_of(beside);
    EXPECT_EQ(fs::path(beside->composite_absolute_path).parent_path(), clips / ".tmp");
    // A single name means that the picture is there and the folder of frames has been removed.
    EXPECT_EQ(names_in(clips / ".tmp").size(), 1U);

    auto const product = folder / "product";
    // The product folder has not been created beforehand; building the strip has to make it along
    // with its .tmp.
    auto const named = build_video_frame_strip(std::stop_token {}, {video.string(), product.string()});
    ASSERT_TRUE(named.has_value()) << error_of(named);
    EXPECT_EQ(fs::path(named->composite_absolute_path).parent_path(), product / ".tmp");
    EXPECT_EQ(names_in(product / ".tmp").size(), 1U);
}

TEST(VideoFrameStrip, a_stop_request_or_the_time_limit_ends_the_strip_between_frames_and_leaves_nothing)
{
    TempDir folder;
    auto const video = make_clip(folder / "clip.mp4", ClipSpec {.seconds = "15", .size = "640x360"});
    // Declared before the thread that uses it: the jthread is destroyed first and joins, so the
    // captured references outlive it.
    std::stop_source stop;
    // Asked once the first frame is written.
    std::jthread requester([&] {
        auto const first_frame = [&] {
            std::error_code error;
            // The .tmp folder may not exist yet, and entries can vanish while they are listed. The
            // error code overloads turn both into a plain "not yet" instead of an exception in the
            // thread.
            for (fs::directory_iterator frames(folder / ".tmp", error), end; !error && frames != end; frames.increment(error)) {
                if (fs::exists(frames->path() / "frame_0000.png"))
                    return true;
            }
            return false;
        };
        // The wait is bounded, so a strip that fails before its first frame does not leave the
        // join hanging for good.
        if (velmora::testing::wait_until(first_frame, std::chrono::seconds(60)))
            stop.request_stop();
    });
    EXPECT_EQ(error_of(build_video_frame_strip(stop.get_token(), {video.string(), "0"})), infra::background::kStoppedAtExit);
    EXPECT_EQ(names_in(folder / ".tmp"), std::vector<std::string> {});

    // A limit that has run out before the first frame.
    auto const limited = build_video_frame_strip(std::stop_token {}, {video.string(), "0"}, std::chrono::milliseconds(0));
    EXPECT_EQ(error_of(limited), "抽帧拼合超过 0 秒仍未完成，已停止。");
    EXPECT_EQ(names_in(folder / ".tmp"), std::vector<std::string> {});
    // An empty path is reported even though the limit is already used up, so the path is checked
    // before the time.
    EXPECT_EQ(error_of(build_video_frame_strip(std::stop_token {}, {"  ", "0"}, std::chrono::milliseconds(0))), kStripVideoPathEmpty);
    // The message is a template filled in at run time with the limit in seconds; this pins both
    // the wording and the default limit.
    EXPECT_EQ(fmt::format(fmt::runtime(kStripTimeLimitReached), std::chrono::duration<double>(kStripTimeLimit).count()),
        "抽帧拼合超过 180 秒仍未完成，已停止。");
}

TEST(VideoFrameStrip, cells_fitted_early_are_the_cells_of_their_frames_and_a_bad_one_fails_with_its_frame)
{
    TempDir folder;
    auto const picture_at = [&](std::string const& name, int width, int height) {
        std::vector<std::uint8_t> pixels;
        // Red changes from pixel to pixel and green from row to row, since at / width is the row
        // number. A stretched or misplaced cell therefore looks different.
        for (int at = 0; at < width * height; ++at)
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(at * 7), static_cast<std::uint8_t>(at / width * 5), 90});
        auto const path = folder / name;
        EXPECT_TRUE(image_save::save_dynamic_image_to_path(image::from_pixels(pixels, width, height, 3).value(), path).has_value());
        return path;
    };
    auto const wide = picture_at("wide.png", 160, 90);
    auto const tall = picture_at("tall.png", 40, 90);
    auto const broken = folder / "broken.png";
    velmora::testing::write_file(broken, "not a picture");
    // A hard link gives the same file a second name, so the match cannot rest on the path alone.
    auto const second_name = [&](fs::path const& image, std::string const& name) {
        fs::create_hard_link(image, folder / name);
        return folder / name;
    };
    StripCell const cell {48, 27};
    auto const strip_of = [&](std::vector<image::Picture> const& cells) {
        return encode_video_strip(lay_out_strip_cells(cells, 2, cell).value(), folder / "strip.png").value();
    };
    {
        auto const early_folder = folder / "early";
        fs::create_directories(early_folder);
        // The inner block ends the object's life before the folder is looked at again below.
        EarlyStripCells early(early_folder, cell);
        early.take(wide);
        // Taking an unreadable image reports nothing at this point; the failure appears when a
        // frame that is this image is fitted.
        early.take(broken);
        // A frame that is a taken image, under another name, and one that is not.
        auto const cells = early.fit({second_name(wide, "frame_0000.png"), tall});
        ASSERT_TRUE(cells.has_value()) << error_of(cells);
        EXPECT_EQ(strip_of(*cells), strip_of(fit_strip_cells({wide, tall}, cell).value()));
        // The cell is the one fitted when the image was taken: the image is
        // not read again.
        velmora::testing::write_file(wide, velmora::testing::read_file(tall));
        // The file now holds the tall picture, so reading it again would give a different strip
        // from the one made with the first cell.
        EXPECT_EQ(strip_of(early.fit({wide}).value()), strip_of({cells->front()}));
        // The message carries the name of the frame asked for, not the name under which the broken
        // image was taken.
        auto const failed = early.fit({wide, second_name(broken, "frame_0001.png")});
        EXPECT_TRUE(error_of(failed).starts_with(fmt::format("读取抽帧图片失败 {}: ", (folder / "frame_0001.png").string())))
            << error_of(failed);
        // Two images were taken, the broken one included, and fitting added no further names.
        EXPECT_EQ(names_in(early_folder).size(), 2U);
    }
    // The second names of the taken images go with the cells.
    EXPECT_EQ(names_in(folder / "early"), std::vector<std::string> {});
}

TEST(VideoFrameStrip, a_failure_names_the_frame_and_leaves_no_frame_folder)
{
    TempDir folder;
    // Sound runs on after the picture ends, so the frames after 3 s are missing.
    auto const video = make_clip(folder / "clip.mp4", ClipSpec {.seconds = "3", .size = "64x64", .sound_seconds = "10"});
    // A 10 s duration gives 21 seek times, and the fallbacks serve just the last of them. The gap
    // after 3 s comes earlier, so it ends the strip with an error.
    auto const strip = build_video_frame_strip(std::stop_token {}, {video.string(), "0"});
    auto const error = error_of(strip);
    EXPECT_TRUE(error.starts_with("ffmpeg 未生成抽帧文件（t=3.")) << error;
    // Index 6 is the seek to 3.0 s and index 7 the one to 3.5 s. Whether a frame is still found
    // right at the end of the picture is left open, so either name is accepted.
    EXPECT_TRUE(error.find("frame_0007.png") != std::string::npos || error.find("frame_0006.png") != std::string::npos) << error;
    EXPECT_EQ(names_in(folder / ".tmp"), std::vector<std::string> {});

    auto const short_video = make_clip(folder / "short.mp4", "1");
    struct Case {
        std::string source;
        std::string error;
    };
    // A folder given as the source counts as a missing video. The message for the short clip uses
    // the probed duration, as the file need not measure exactly 1 s.
    Case const cases[] = {
        {"  ", std::string(kStripVideoPathEmpty)},
        {(folder / "none.mp4").string(), std::string(kSourceVideoMissing)},
        {folder.path().string(), std::string(kSourceVideoMissing)},
        {short_video.string(),
            fmt::format("视频时长须在 2～15 秒之间（当前约 {:.2f} 秒），任务未创建。",
                probe_video_duration_secs(short_video.string()).value_or(0))},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(error_of(build_video_frame_strip(std::stop_token {}, {test_case.source, "0"})), test_case.error) << test_case.source;
}

} // namespace
} // namespace velmora::core::media
