/*
 * Makes real clips in temporary folders and asks ensure_video_poster for their still picture, a
 * JPEG named after the video's stem and kept in the same folder. A non-empty file already under
 * that name is returned untouched, so the tests look at the bytes on disk as well as at the
 * returned path. Refusals come back as error values and must leave no poster behind.
 */
#include "core/media/video_poster.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/media_fixtures.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

namespace fs = std::filesystem;
using velmora::testing::error_of;
using velmora::testing::make_clip;
using velmora::testing::names_in;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::WorkingFolder;
using velmora::testing::write_file;

TEST(VideoPoster, is_made_once_beside_the_video_and_reused_without_a_run)
{
    TempDir root;
    // A "%d" in a folder name is no numbered sequence for the poster.
    auto const folder = root / "a%d";
    fs::create_directories(folder);
    auto const video = make_clip(folder / "clip.mp4", "1");
    auto const poster = ensure_video_poster({" " + video.string() + " "});
    ASSERT_TRUE(poster.has_value()) << error_of(poster);
    EXPECT_EQ(*poster, (folder / "clip.poster.jpg").string());
    // FF D8 are a JPEG's first two bytes, enough to tell a picture from the text written below.
    EXPECT_EQ(read_file(*poster).substr(0, 2), "\xFF\xD8");

    // The file there is returned as it is, however it came.
    write_file(*poster, "kept as it is");
    EXPECT_EQ(ensure_video_poster({video.string()}).value_or(""), *poster);
    EXPECT_EQ(read_file(*poster), "kept as it is");

    // An empty one counts as none and is made again.
    write_file(*poster, "");
    EXPECT_EQ(ensure_video_poster({video.string()}).value_or(""), *poster);
    EXPECT_EQ(read_file(*poster).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(names_in(folder), (std::vector<std::string> {"clip.mp4", "clip.poster.jpg"}));
}

TEST(VideoPoster, refusals_name_the_missing_video_or_the_failed_frame)
{
    TempDir folder;
    auto const short_video = make_clip(folder / "short.mp4", "0.3");
    // The clip ends at 0.3 s, before the 0.5 s at which the frame is taken, so there is nothing to
    // grab.
    EXPECT_EQ(
        error_of(ensure_video_poster({short_video.string()})), fmt::format("ffmpeg 在 t=0.500s 抽帧失败（{}）。", short_video.string()));
    EXPECT_FALSE(fs::exists(folder / "short.poster.jpg"));
    EXPECT_EQ(error_of(ensure_video_poster({(folder / "none.mp4").string()})), kVideoMissing);
    // A folder exists but is no video file, so it is refused like a missing one.
    EXPECT_EQ(error_of(ensure_video_poster({folder.path().string()})), kVideoMissing);
}

TEST(VideoPoster, a_bare_file_name_has_no_folder_to_hold_the_poster)
{
    TempDir folder;
    make_clip(folder / "rel.mp4", "1");
    WorkingFolder inside(folder.path());
    // The video can be reached by this name from here, so the refusal is about the absent folder
    // part, not a missing file.
    EXPECT_EQ(error_of(ensure_video_poster({" rel.mp4 "})), kVideoFolderUnknown);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string> {"rel.mp4"}));
    // Named with its folder, the same video gets its poster.
    EXPECT_EQ(ensure_video_poster({"./rel.mp4"}).value_or(""), "./rel.poster.jpg");
}

} // namespace
} // namespace velmora::core::media
