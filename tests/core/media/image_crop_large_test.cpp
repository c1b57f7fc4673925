/*
 * Cuts several rectangles out of a 3000 by 2200 picture stored as png, jpg and webp, and checks
 * that the written cut has the same pixels as that area of the fully decoded source. A generated
 * picture is saved in the format under test, decoded as the reference, and then cropped from the
 * file on disk. Both results go through the same pixel conversion before they are compared, so a
 * shift by one pixel or a changed channel shows up as a difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "core/media/image_crop.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

namespace fs = std::filesystem;
namespace image = core::image;
using velmora::testing::TempDir;

// A picture every pixel of which differs from its neighbours, with alpha.
image::Image large_picture(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts wrap modulo 256: x = 20, y = 0 gives 260 and stores 4. Alpha stays within
            // 128 to 255, so no pixel is fully transparent.
            pixels.push_back(static_cast<std::uint8_t>(x * 13 + y));
            pixels.push_back(static_cast<std::uint8_t>(y * 7 + x / 3));
            pixels.push_back(static_cast<std::uint8_t>((x ^ y) * 5));
            pixels.push_back(static_cast<std::uint8_t>(128 + (x + y) % 128));
        }
    }
    return image::from_pixels(pixels, width, height, 4).value();
}

std::vector<std::uint8_t> pixels_of(image::Image const& picture) { return image::to_pixels(picture).value(); }

TEST(ImageCommandsCropLarge, a_cut_of_a_large_picture_equals_the_cut_of_the_fully_decoded_one)
{
    TempDir folder;
    constexpr int kWidth = 3000;
    constexpr int kHeight = 2200;
    auto const picture = large_picture(kWidth, kHeight);
    struct Rectangle {
        std::uint32_t x, y, width, height;
    };
    // The top rows, the middle, and the bottom right corner past the edges.
    Rectangle const cuts[] = {{0, 0, 640, 40}, {1100, 900, 733, 517}, {2800, 2100, 500, 500}};
    for (std::string_view const extension : {"png", "jpg", "webp"}) {
        auto const source = folder / fmt::format("large.{}", extension);
        ASSERT_TRUE(core::image_save::save_dynamic_image_to_path(picture, source).has_value());
        // The reference is read back from the saved file, not taken from the generated picture,
        // because jpg loses detail when it is encoded.
        auto const decoded = image::decode_file_as_named(source).value();
        for (auto const& [x, y, width, height] : cuts) {
            SCOPED_TRACE(fmt::format("{} {},{} {}x{}", extension, x, y, width, height));
            auto const output = folder / fmt::format("cut_{}_{}_{}.png", extension, x, y);
            auto const cropped = crop_image_file({source.string(), output.string(), x, y, width, height});
            ASSERT_TRUE(cropped.has_value()) << cropped.error().message;
            // A rectangle that runs past the edge shrinks to what the picture has: x = 2800 with
            // width 500 leaves 200, and y = 2100 with height 500 leaves 100.
            auto const shown_width = std::min<int>(static_cast<int>(width), kWidth - static_cast<int>(x));
            auto const shown_height = std::min<int>(static_cast<int>(height), kHeight - static_cast<int>(y));
            auto const expected = decoded.extract_area(static_cast<int>(x), static_cast<int>(y), shown_width, shown_height);
            auto const written = image::decode_file(output).value();
            ASSERT_EQ(written.width(), shown_width);
            ASSERT_EQ(written.height(), shown_height);
            EXPECT_EQ(written.bands(), expected.bands());
            EXPECT_EQ(pixels_of(written), pixels_of(expected));
        }
    }
}

} // namespace
} // namespace velmora::core::media
