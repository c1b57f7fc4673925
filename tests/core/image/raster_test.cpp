/*
 * Checks the image helpers on small synthetic pictures: square padding and its reversal, saving by
 * extension, decoding under a pixel limit, resizing and vertical stacking. Most pictures start as
 * raw bytes, pass through one or two helpers and are read back as bytes, so colours and band
 * counts are compared exactly. The padding tests share one layout, which must be passed unchanged
 * to both the padding and the cropping step for the source to come back.
 */
#include "core/image/image_save.h"
#include "core/image/image_square_pad.h"
#include "core/image/raster.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "support/temp_dir.h"

using namespace velmora::core;
using image::Image;
using image_square_pad::SquarePadMeta;
using velmora::testing::TempDir;

namespace {

// A width x height image of one colour.
Image solid(int width, int height, std::vector<std::uint8_t> const& pixel)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    // The band count is the length of the colour: three values give an RGB picture, four add
    // alpha.
    return image::from_pixels(pixels, width, height, static_cast<int>(pixel.size())).value();
}

// Returns one byte per band, so comparing the result with a three-value colour also checks that
// there is no alpha band.
std::vector<std::uint8_t> pixel_at(Image const& source, int x, int y)
{
    auto const pixels = image::to_pixels(source.extract_area(x, y, 1, 1)).value();
    return pixels;
}

// An 800 x 600 red image on the layout of the examples: 100 rows above and below.
SquarePadMeta const kLandscape {800, 600, 0, 100, 800, true};

} // namespace

TEST(ImageSquarePad, layout_centres_the_source_with_the_odd_surplus_after_it)
{
    EXPECT_EQ(SquarePadMeta::for_source(800, 600), kLandscape);
    // The third and fourth numbers are the left and top offsets. For 3 x 6 the side is 6 and the
    // surplus 3, so 3 / 2 = 1 column goes to the left and the remaining 2 to the right.
    EXPECT_EQ(SquarePadMeta::for_source(3, 6), (SquarePadMeta {3, 6, 1, 0, 6, true}));
    // An empty size is raised to 1 x 1, so a layout never has a side of zero here; it is already
    // square, and the flag stays false.
    EXPECT_EQ(SquarePadMeta::for_source(0, 0), (SquarePadMeta {1, 1, 0, 0, 1, false}));
    EXPECT_EQ(SquarePadMeta::for_source(5, 5), (SquarePadMeta {5, 5, 0, 0, 5, false}));
}

TEST(ImageSquarePad, pads_images_white_and_masks_black)
{
    auto const source = solid(800, 600, {255, 0, 0, 0});
    auto const padded = image_square_pad::pad_image_white_to_square(source, kLandscape).value();
    auto const mask = image_square_pad::pad_mask_black_to_square(source, kLandscape).value();
    ASSERT_EQ(padded.width(), 800);
    ASSERT_EQ(padded.height(), 800);
    EXPECT_EQ(padded.bands(), 3);
    // Rows 99 and 700 are the padding rows that touch the picture, and 0 and 799 the outer edges;
    // an offset wrong by one shows up at the inner pair.
    for (int row : {0, 99, 700, 799}) {
        EXPECT_EQ(pixel_at(padded, 400, row), (std::vector<std::uint8_t> {255, 255, 255})) << row;
        EXPECT_EQ(pixel_at(mask, 400, row), (std::vector<std::uint8_t> {0, 0, 0})) << row;
    }
    // Alpha is dropped, not blended: the transparent source keeps its colour.
    for (int row : {100, 699})
        EXPECT_EQ(pixel_at(padded, 0, row), (std::vector<std::uint8_t> {255, 0, 0})) << row;

    // A layout that does not fit clips the source at the square's edge.
    auto const clipped = image_square_pad::pad_image_white_to_square(solid(4, 2, {9, 9, 9}), {4, 2, 2, 3, 4, true}).value();
    // The 4 x 2 source is placed at column 2, row 3 of a 4 x 4 square, so just its first two
    // columns and first row are visible. Pixel (3, 3) is therefore source, and (1, 3) is still
    // white.
    EXPECT_EQ(clipped.width(), 4);
    EXPECT_EQ(pixel_at(clipped, 3, 3), (std::vector<std::uint8_t> {9, 9, 9}));
    EXPECT_EQ(pixel_at(clipped, 1, 3), (std::vector<std::uint8_t> {255, 255, 255}));
}

TEST(ImageSquarePad, normalises_near_square_results_only)
{
    SquarePadMeta const layout {1024, 900, 0, 62, 1024, true};
    struct Case {
        int width;
        int height;
        int expected_width;
        int expected_height;
    };
    for (auto const& [width, height, expected_width, expected_height] : {
             // Sides that differ by 10 count as nearly square and are scaled to the layout's 1024,
             // and an exact square of 512 is enlarged too. Sides 30 or 76 apart keep their size,
             // so the tolerance lies between 10 and 30 for pictures of about this size.
             Case {1010, 1000, 1024, 1024},
             Case {512, 512, 1024, 1024},
             Case {1030, 1000, 1030, 1000},
             Case {1024, 1100, 1024, 1100},
             Case {1024, 1024, 1024, 1024},
         }) {
        auto const normalised = image_square_pad::normalize_square_output_before_crop(solid(width, height, {1, 2, 3}), layout).value();
        EXPECT_EQ(normalised.width(), expected_width) << width << "x" << height;
        EXPECT_EQ(normalised.height(), expected_height) << width << "x" << height;
    }
}

TEST(ImageSquarePad, crops_the_padding_back_when_the_rectangle_fits)
{
    auto const square = image_square_pad::pad_image_white_to_square(solid(800, 600, {10, 20, 30}), kLandscape).value();
    // The crop reads the rectangle from the same layout: 800 x 600 starting at row 100. Checking
    // both opposite corners proves that no white row is left at either end.
    auto const restored = image_square_pad::crop_square_pad_restore(square, kLandscape).value();
    ASSERT_EQ(restored.width(), 800);
    ASSERT_EQ(restored.height(), 600);
    EXPECT_EQ(pixel_at(restored, 0, 0), (std::vector<std::uint8_t> {10, 20, 30}));
    EXPECT_EQ(pixel_at(restored, 799, 599), (std::vector<std::uint8_t> {10, 20, 30}));

    // The rectangle needs 800 columns and a 700 square does not have them, so the picture must
    // come back whole and not partly cropped.
    auto const small = solid(700, 700, {1, 1, 1});
    auto const unchanged = image_square_pad::crop_square_pad_restore(small, kLandscape).value();
    EXPECT_EQ(unchanged.width(), 700);
    EXPECT_EQ(unchanged.height(), 700);
    // In 32-bit arithmetic 0xFFFFFFFF + 2 wraps round to 1, which would seem to fit into 700. The
    // unchanged width shows that the bounds check is not fooled by the wrap.
    auto const overflowing = image_square_pad::crop_square_pad_restore(small, {2, 2, 0xFFFFFFFF, 0, 700, true}).value();
    EXPECT_EQ(overflowing.width(), 700);
}

TEST(ImageSquarePad, a_layout_not_applied_changes_nothing)
{
    // The offsets and the side of 900 are deliberately not neutral: a helper that used them
    // despite the false flag would alter the 10 x 7 source.
    SquarePadMeta const off {800, 600, 3, 100, 900, false};
    auto const source = solid(10, 7, {1, 2, 3, 4});
    for (auto const& result :
        {image_square_pad::pad_image_white_to_square(source, off), image_square_pad::pad_mask_black_to_square(source, off),
            image_square_pad::normalize_square_output_before_crop(source, off), image_square_pad::crop_square_pad_restore(source, off)}) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(image::to_pixels(*result).value(), image::to_pixels(source).value());
        // Padding otherwise reduces pictures to three bands, so four bands here mean that the
        // source was passed through untouched.
        EXPECT_EQ(result->bands(), 4);
    }
}

TEST(ImageSave, jpeg_flattens_transparency_onto_white)
{
    // Two pixels: red with alpha 128 and fully transparent blue. Over white, the green and blue of
    // the first become 255 * (255 - 128) / 255 = 127, and the second turns entirely white.
    std::vector<std::uint8_t> const pixels {255, 0, 0, 128, 0, 0, 255, 0};
    auto const source = image::from_pixels(pixels, 2, 1, 4).value();
    auto const flat = image_save::flatten_onto_white(source).value();
    EXPECT_EQ(image::to_pixels(flat).value(), (std::vector<std::uint8_t> {255, 127, 127, 255, 255, 255}));

    TempDir folder;
    // The extension is matched without regard to case, and both spellings must give JPEG data,
    // which the leading marker bytes confirm.
    for (auto const* name : {"out.jpg", "OUT.JPEG"}) {
        ASSERT_TRUE(image_save::save_dynamic_image_to_path(source, folder / name).has_value()) << name;
        auto const bytes = velmora::testing::read_file(folder / name);
        EXPECT_TRUE(bytes.starts_with("\xFF\xD8\xFF")) << name;
        auto const decoded = image::decode_file(folder / name).value();
        EXPECT_EQ(decoded.bands(), 3) << name;
    }
}

TEST(ImageSave, png_and_webp_keep_every_pixel)
{
    // Lossless WebP may drop the colour of fully transparent pixels, so none is.
    std::vector<std::uint8_t> const pixels {255, 0, 0, 128, 0, 0, 255, 1, 1, 2, 3, 255};
    auto const source = image::from_pixels(pixels, 3, 1, 4).value();
    TempDir folder;
    for (auto const* name : {"out.png", "out.WebP"}) {
        ASSERT_TRUE(image_save::save_dynamic_image_to_path(source, folder / name).has_value()) << name;
        auto const decoded = image::decode_file(folder / name).value();
        EXPECT_EQ(image::to_pixels(decoded).value(), pixels) << name;
    }
    EXPECT_TRUE(velmora::testing::read_file(folder / "out.png").starts_with("\x89PNG"));
    // A WebP file starts with "RIFF" and a four-byte length, so its format name stands at byte 8.
    EXPECT_EQ(velmora::testing::read_file(folder / "out.WebP").substr(8, 4), "WEBP");
}

TEST(ImageSave, refuses_paths_without_a_known_extension)
{
    TempDir folder;
    auto const source = solid(2, 2, {1, 2, 3});
    // No extension, an unsupported one, and a bare dot with nothing after it. The check at the end
    // of the loop makes sure that a refusal does not leave an empty file.
    for (auto const* name : {"out", "out.bmp", "out."}) {
        auto const saved = image_save::save_dynamic_image_to_path(source, folder / name);
        ASSERT_FALSE(saved.has_value()) << name;
        EXPECT_EQ(saved.error().message, "failed to save output to " + (folder / name).string() + ": unsupported image extension");
        EXPECT_FALSE(std::filesystem::exists(folder / name));
    }
    // The extension is fine but the folder does not exist. Just the start of the message is fixed,
    // as the reason after it comes from the failed write.
    auto const unwritable = image_save::save_dynamic_image_to_path(source, folder / "missing/out.png");
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_TRUE(unwritable.error().message.starts_with("failed to save output to ")) << unwritable.error().message;
}

TEST(ImageDecode, refuses_oversized_images_from_their_header)
{
    TempDir folder;
    ASSERT_TRUE(image_save::save_dynamic_image_to_path(solid(40, 30, {1, 2, 3}), folder / "big.png").has_value());
    // 40 x 30 = 1200 pixels is over 1000 and refused; the call with 1200 below succeeds, so the
    // limit itself is still allowed.
    auto const refused = image::decode_file(folder / "big.png", 1000);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "image of 40x30 pixels exceeds the limit of 1000 pixels");
    EXPECT_TRUE(image::decode_file(folder / "big.png", 1200).has_value());

    velmora::testing::write_file(folder / "junk.png", "not an image");
    EXPECT_FALSE(image::decode_file(folder / "junk.png").has_value());
}

TEST(ImageResize, lanczos3_gives_the_exact_size)
{
    // The second size has different proportions from the 1010 x 1000 source, so each axis must be
    // scaled on its own to meet both numbers exactly.
    for (auto const& [width, height] : {std::pair {1024, 1024}, std::pair {333, 77}}) {
        auto const resized = image::resize_lanczos3(solid(1010, 1000, {5, 6, 7}), width, height).value();
        EXPECT_EQ(resized.width(), width);
        EXPECT_EQ(resized.height(), height);
        // A flat colour must stay flat under the filter, so any change at the centre would be a
        // fault of the scaling and not of the picture.
        EXPECT_EQ(pixel_at(resized, width / 2, height / 2), (std::vector<std::uint8_t> {5, 6, 7}));
    }
}

TEST(ImageStack, thousands_of_rows_stack_in_order_at_the_left_of_a_transparent_canvas)
{
    // Pictures of 64 x 48 (every third 32 wide), one colour each; a chain of
    // one operation per row overflowed the stack when the result was let go.
    constexpr int kRows = 4000;
    constexpr int kHeight = 48;
    std::vector<Image> rows;
    rows.reserve(kRows);
    for (int index = 0; index < kRows; ++index) {
        // Remainder and quotient by 251 together identify the row: index 250 gives (250, 0) and
        // index 251 gives (0, 1). Two rows in the wrong order therefore cannot look alike.
        auto const shade = static_cast<std::uint8_t>(index % 251);
        rows.push_back(solid(index % 3 == 2 ? 32 : 64, kHeight, {shade, static_cast<std::uint8_t>(index / 251), 7, 255}));
    }
    {
        auto const stacked = image::stack_top_down(rows);
        ASSERT_TRUE(stacked.has_value()) << stacked.error().message;
        EXPECT_EQ(stacked->width(), 64);
        EXPECT_EQ(stacked->height(), kHeight * kRows);
        EXPECT_EQ(stacked->bands(), 4);
        EXPECT_EQ(stacked->interpretation(), VIPS_INTERPRETATION_sRGB);
        auto const pixels = image::to_pixels(*stacked).value();
        // The sample covers wide rows and narrow ones (2, 251 and 2000), the step where the shade
        // starts again, and both ends.
        for (int index : {0, 1, 2, 250, 251, kRows / 2, kRows - 1}) {
            // Byte offset of the last line of the picture: for index 1 it is (48 + 47) * 64 * 4 =
            // 24320. Looking at the last line also catches a picture stacked with the wrong
            // height.
            auto const row = (static_cast<std::size_t>(index) * kHeight + kHeight - 1) * 64 * 4;
            std::vector<std::uint8_t> const left(pixels.begin() + row, pixels.begin() + row + 4);
            std::vector<std::uint8_t> const right(pixels.begin() + row + 63 * 4, pixels.begin() + row + 64 * 4);
            std::vector<std::uint8_t> const colour {static_cast<std::uint8_t>(index % 251), static_cast<std::uint8_t>(index / 251), 7, 255};
            EXPECT_EQ(left, colour) << index;
            // A 32-wide picture leaves columns 32 to 63 uncovered, and these must be fully
            // transparent zeros.
            auto const beside = index % 3 == 2 ? std::vector<std::uint8_t>(4, 0) : colour;
            EXPECT_EQ(right, beside) << index;
        }
    }
    rows.clear();
    EXPECT_FALSE(image::stack_top_down({}).has_value());
}

TEST(ImageStitch, scales_to_the_widest_and_stacks_top_down)
{
    // Hides the file's own helper of this name: one value fills three bands, so the sources have
    // no alpha and the stitched result must add it.
    auto solid = [](int width, int height, std::uint8_t value) {
        return image::from_pixels(std::vector<std::uint8_t>(static_cast<size_t>(width * height * 3), value), width, height, 3).value();
    };
    // The widest picture has 120 columns, so 80 x 60 is scaled by 1.5 to 120 x 90 and the total
    // height is 90 + 90 = 180. Rows 45 and 135, read below, are the middles of the two halves,
    // away from the seam.
    auto const stitched = image::stack_at_widest({solid(80, 60, 10), solid(120, 90, 200)}).value();
    EXPECT_EQ(stitched.width(), 120);
    EXPECT_EQ(stitched.height(), 180);
    EXPECT_EQ(stitched.bands(), 4);
    EXPECT_EQ(image::to_pixels(stitched.extract_area(60, 45, 1, 1)).value(), (std::vector<std::uint8_t> {10, 10, 10, 255}));
    EXPECT_EQ(image::to_pixels(stitched.extract_area(60, 135, 1, 1)).value(), (std::vector<std::uint8_t> {200, 200, 200, 255}));

    auto const empty = image::stack_at_widest({});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, "stitch: no images");
}

TEST(ImageSave, a_stop_request_ends_the_encoding_while_the_picture_is_made)
{
    image::ensure_started();
    // Made only as it is encoded, strip by strip.
    auto const picture = Image::black(3000, 3000, Image::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR);
    std::stop_source stop;
    // Requested before the encoding starts, so the outcome does not depend on timing.
    stop.request_stop();
    auto const stopped = image_save::encode_by_extension(picture, "stopped.png", stop.get_token());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_NE(stopped.error().message.find("killed"), std::string::npos) << stopped.error().message;

    // The same picture is encoded again with a token that is not stopped. Its success shows that
    // the earlier stop does not stick to the picture.
    auto const encoded = image_save::encode_by_extension(picture, "whole.png", std::stop_source().get_token());
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
    EXPECT_EQ(image::decode_bytes(*encoded).value().height(), 3000);
}
