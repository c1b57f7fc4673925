#include "infra/media/frame_pass.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/image/raster.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace velmora::infra::media {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ClipSpec;
using velmora::testing::make_clip;
using velmora::testing::TempDir;

// The decoded pixels of an image with its size, or nothing without a file.
std::optional<std::vector<std::uint8_t>> pixels_of(fs::path const& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return std::nullopt;
    auto const decoded = core::image::decode_file(path);
    EXPECT_TRUE(decoded.has_value()) << path;
    if (!decoded)
        return std::nullopt;
    auto pixels = core::image::to_pixels(*decoded).value();
    pixels.insert(pixels.end(),
        {static_cast<std::uint8_t>(decoded->width()), static_cast<std::uint8_t>(decoded->height()),
            static_cast<std::uint8_t>(decoded->bands())});
    return pixels;
}

TEST(MediaFramePass, writes_the_frames_of_the_seeks_after_the_input_pixel_for_pixel)
{
    TempDir folder;
    // Frames at 0.00, 0.04, ... 2.96 s; 1.010 falls between two, 2.990 and
    // 3.000 come after the last.
    std::vector<std::string> const seeks {"0.000", "0.500", "1.000", "1.010", "1.500", "2.000", "2.500", "2.960", "2.990", "3.000"};
    struct Case {
        std::string_view name;
        std::string_view key_frame_interval;
    };
    for (auto const& [name, interval] : {Case {"sparse", "250"}, Case {"dense", "1"}}) {
        SCOPED_TRACE(name);
        auto const video
            = make_clip(folder / fmt::format("{}.mp4", name), ClipSpec {.seconds = "3", .size = "96x64", .key_frame_interval = interval})
                  .string();
        std::vector<FrameAtSeek> frames;
        for (std::size_t index = 0; index < seeks.size(); ++index)
            frames.push_back({seeks[index], (folder / fmt::format("{}_pass_{}.png", name, index)).string()});
        // An earlier file where no frame comes is not taken for one.
        velmora::testing::write_file(frames.back().output, "stale");
        // Each image is whole when it is handed on, as the run goes.
        std::vector<std::string> handed;
        ASSERT_TRUE(run_ffmpeg_extract_frames_in_one_pass(video, frames, {}, [&](fs::path const& image) {
            handed.push_back(velmora::testing::read_file(image));
        }).has_value());
        std::vector<std::string> outputs;
        for (auto const& frame : frames) {
            if (fs::exists(frame.output))
                outputs.push_back(velmora::testing::read_file(frame.output));
        }
        EXPECT_EQ(handed, outputs);

        std::size_t written = 0;
        for (std::size_t index = 0; index < seeks.size(); ++index) {
            SCOPED_TRACE(seeks[index]);
            auto const alone = folder / fmt::format("{}_alone_{}.png", name, index);
            auto const ran = run_ffmpeg_extract_one_frame(video, alone.string(), {}, {"-ss", seeks[index]});
            auto const pass_pixels = pixels_of(frames[index].output);
            EXPECT_EQ(pass_pixels.has_value(), ran.has_value());
            EXPECT_EQ(pass_pixels, pixels_of(alone));
            written += pass_pixels.has_value() ? 1 : 0;
        }
        EXPECT_EQ(written, seeks.size() - 2);
    }
}

TEST(MediaFramePass, unsorted_and_shared_seeks_a_percent_folder_and_a_size_change_give_the_frames_of_their_own_runs)
{
    TempDir folder;
    // A "%d" in the folder is no numbered sequence for the pass's images.
    auto const clips = folder / "a%d";
    fs::create_directories(clips);
    struct Case {
        std::string_view name;
        fs::path video;
        // Out of order; 1.010 and 1.020 fall on one frame, 1.010 is asked twice.
        std::vector<std::string> seeks;
        // Seeks with a frame: none comes after the last one.
        std::size_t written;
    };
    Case const cases[] = {
        {"dense", make_clip(clips / "dense.mp4", ClipSpec {.seconds = "3", .size = "96x64", .key_frame_interval = "1"}),
            {"2.500", "1.020", "0.000", "3.000", "1.010", "0.500", "1.010"}, 6},
        {"sparse", make_clip(clips / "sparse.mp4", ClipSpec {.seconds = "3", .size = "96x64", .key_frame_interval = "250"}),
            {"2.960", "1.010", "1.020", "0.000"}, 4},
        // 96x64 up to 2 s, 64x48 after: the frames before the change and after it.
        {"changing", velmora::testing::make_clip_changing_size(clips / "changing.ts", "2", "96x64", "64x48"),
            {"3.000", "0.500", "1.960", "2.000", "9.000", "1.500"}, 5},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        auto const video = test_case.video.string();
        std::vector<FrameAtSeek> frames;
        for (std::size_t index = 0; index < test_case.seeks.size(); ++index)
            frames.push_back({test_case.seeks[index], (clips / fmt::format("{}_pass_{}.png", test_case.name, index)).string()});
        ASSERT_TRUE(run_ffmpeg_extract_frames_in_one_pass(video, frames).has_value());

        std::size_t written = 0;
        for (std::size_t index = 0; index < frames.size(); ++index) {
            SCOPED_TRACE(frames[index].seek);
            auto const alone = clips / fmt::format("{}_alone_{}.png", test_case.name, index);
            auto const ran = run_ffmpeg_extract_one_frame(video, alone.string(), {}, {"-ss", frames[index].seek});
            auto const pass_pixels = pixels_of(frames[index].output);
            EXPECT_EQ(pass_pixels.has_value(), ran.has_value());
            EXPECT_EQ(pass_pixels, pixels_of(alone));
            written += pass_pixels.has_value() ? 1 : 0;
        }
        EXPECT_EQ(written, test_case.written);
    }
    // The pass keeps none of its own images.
    for (auto const& entry : fs::directory_iterator(clips))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST(MediaFramePass, refuses_a_seek_that_is_not_a_number_of_seconds)
{
    TempDir folder;
    auto const video = make_clip(folder / "clip.mp4", "2").string();
    for (std::string const seek : {"", "1.0,split", "1..0", "-1", "1e3"}) {
        std::vector<FrameAtSeek> const frames {{"0.500", (folder / "first.png").string()}, {seek, (folder / "second.png").string()}};
        auto const pass = run_ffmpeg_extract_frames_in_one_pass(video, frames);
        ASSERT_FALSE(pass.has_value()) << seek;
        EXPECT_EQ(pass.error().message, fmt::format(fmt::runtime(kFramePassBadSeek), seek));
    }
}

} // namespace
} // namespace velmora::infra::media
