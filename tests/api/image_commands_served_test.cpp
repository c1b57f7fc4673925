/*
 * Exercises the image crop and merge commands through a served app, checking the HTTP status, the
 * JSON body and the size of the files written. The steps build on each other: the cropped file
 * becomes an input of the merge, and the first merged file makes the next one take another name.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using nlohmann::json;

// The canvas calls these commands over the served IPC channel: objects and
// arrays of the values are both accepted, and a missing key is named.
TEST(ImageCommandsServed, crop_and_merge_answer_over_the_ipc_channel)
{
    velmora::testing::ServedApp app;
    velmora::testing::TempDir folder;
    std::vector<std::uint8_t> pixels(40 * 30 * 3, 120);
    auto const source = folder / "source.png";
    ASSERT_TRUE(
        velmora::core::image_save::save_dynamic_image_to_path(velmora::core::image::from_pixels(pixels, 40, 30, 3).value(), source));
    auto const call = [&](std::string const& command, json const& payload) {
        auto const response = app.call(command, json {{"payload", payload}}.dump());
        // Status 0 is passed on with a null value, because there is then no body to parse; the
        // comparison with 200 or 400 reports it.
        return std::pair(response.status, response.status == 0 ? json() : json::parse(response.body));
    };
    auto const size_of = [](std::filesystem::path const& path) {
        auto const decoded = velmora::core::image::decode_file(path).value();
        return std::pair(decoded.width(), decoded.height());
    };

    auto const cut = folder / "cut/part.png";
    // The size is clipped to the picture: from x 30 only 10 of the 40 columns remain, so a width
    // of 50 gives 10. Rows 20 to 24 fit, so the height stays 5.
    EXPECT_EQ(call("crop_image_file", {{"sourcePath", source}, {"outputPath", cut}, {"x", 30}, {"y", 20}, {"width", 50}, {"height", 5}}),
        std::pair(200, json(nullptr)));
    EXPECT_EQ(size_of(cut), std::pair(10, 5));
    // Array values are taken in the order of the object's fields, and the existing output file is
    // overwritten.
    EXPECT_EQ(call("crop_image_file", json::array({source, cut, 0, 0, 4, 3})), std::pair(200, json(nullptr)));
    EXPECT_EQ(size_of(cut), std::pair(4, 3));
    // Columns run from 0 to 39, so a start at 40 is already outside and is refused instead of
    // clipped.
    EXPECT_EQ(call("crop_image_file", {{"sourcePath", source}, {"outputPath", cut}, {"x", 40}, {"y", 0}, {"width", 1}, {"height", 1}}),
        std::pair(400, json("裁剪起点超出图片范围。")));
    EXPECT_EQ(call("crop_image_file", {{"sourcePath", source}, {"outputPath", cut}, {"x", 0}, {"y", 0}, {"width", 1}}),
        std::pair(400, json("invalid args `payload` for command `crop_image_file`: missing field `height`")));

    auto const merged = folder / "merged.png";
    // cut is still the 4 by 3 picture here, as the two failed crops did not replace it. Both
    // inputs are scaled to width 20 and become 15 rows high each.
    EXPECT_EQ(call("merge_image_files_vertical", {{"sourcePaths", {source, cut}}, {"outputPath", merged}, {"targetWidth", 20}}),
        std::pair(200, json(merged.string())));
    // 30 * 20 / 40 + 3 * 20 / 4
    EXPECT_EQ(size_of(merged), std::pair(20, 30));
    // merged.png already exists, so the merge writes merged2.png and answers that path; callers
    // must use the answer, not the path they asked for.
    EXPECT_EQ(call("merge_image_files_vertical", json::array({json::array({source}), merged, 8})),
        std::pair(200, json((folder / "merged2.png").string())));
    EXPECT_EQ(call("merge_image_files_vertical", {{"sourcePaths", {source}}, {"outputPath", merged}}),
        std::pair(400, json("invalid args `payload` for command `merge_image_files_vertical`: missing field `targetWidth`")));
}
