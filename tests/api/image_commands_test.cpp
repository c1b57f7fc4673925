/*
 * Pins the JSON text of the square padding answer, including key order. In the sample, 200 rows
 * above and below turn a height of 600 into 1000.
 */
#include "api/image_commands.h"

#include <gtest/gtest.h>

namespace velmora::api::paths {
namespace {

TEST(BrushSquareAnswer, the_answer_carries_the_geometry_under_its_keys_in_order)
{
    auto const json = infra::json::write_json(PrepareBrushEditSquareAssetsResult {"a.png", "m.jpg", {{1000, 600, 0, 200, 1000, true}}});
    EXPECT_EQ(json.dump(),
        R"({"paddedImagePath":"a.png","paddedMaskPath":"m.jpg","squarePad":{"originalWidth":1000,"originalHeight":600,"padX":0,"padY":200,"squareSize":1000,"applied":true}})");
}

} // namespace
} // namespace velmora::api::paths
