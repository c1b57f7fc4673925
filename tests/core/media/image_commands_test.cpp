/*
 * Runs the crop, vertical merge and square padding commands on real files in a temporary folder,
 * then decodes what they wrote and compares sizes, pixels and file names. The helpers at the top
 * make pictures whose pixels are known in advance, so a shifted or recoloured result shows up as a
 * wrong value. Each command has a fixture that owns its folder and shortens the calls. The refusal
 * tests give inputs that often fail several checks at once, so the returned message also pins the
 * order of those checks, and the folder listing shows that a refused call left nothing behind.
 */
#include "core/media/brush_square_assets.h"
#include "core/media/image_crop.h"
#include "core/media/image_merge.h"
#include "core/media/image_texts.h"
#include "infra/background/job_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/image/decode_budget.h"
#include "core/image/image_save.h"
#include "core/image/image_square_pad.h"
#include "core/image/raster.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::media {
namespace {

namespace fs = std::filesystem;
namespace image = core::image;
using core::image_square_pad::SquarePadMeta;
using image::Image;
using Pixel = std::vector<std::uint8_t>;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Pixel (x, y) of the test pictures: every value tells where it came from.
Pixel pattern_pixel(int x, int y, int bands)
{
    // Channels wrap at 256, so neighbours can jump from 255 to 0. For example (300, 10) with four
    // bands gives 44, 10, 54 and, from 2110 % 256, an alpha of 62.
    Pixel pixel {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256), static_cast<std::uint8_t>((x + y) % 256)};
    if (bands == 4)
        pixel.push_back(static_cast<std::uint8_t>((x * 7 + y) % 256));
    return pixel;
}

Image patterned(int width, int height, int bands)
{
    // Bytes are laid out row by row with the channels of a pixel side by side, so y has to be the
    // outer loop.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::ranges::copy(pattern_pixel(x, y, bands), std::back_inserter(pixels));
    return image::from_pixels(pixels, width, height, bands).value();
}

Image solid(int width, int height, Pixel const& pixel)
{
    // The length of `pixel` decides the number of bands: {255} makes a one-band grey picture,
    // which the mask tests use, and four values make one with alpha.
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return image::from_pixels(pixels, width, height, static_cast<int>(pixel.size())).value();
}

fs::path save(Image const& picture, fs::path const& path)
{
    // Parent folders are made first so that callers can name nested paths. The path is returned to
    // let a picture be created and named in one expression.
    fs::create_directories(path.parent_path());
    auto const saved = core::image_save::save_dynamic_image_to_path(picture, path);
    EXPECT_TRUE(saved.has_value()) << saved.error().message;
    return path;
}

Pixel pixel_at(Image const& picture, int x, int y) { return image::to_pixels(picture.extract_area(x, y, 1, 1)).value(); }

// Every channel within `tolerance` of the expected one (lossy JPEG, resampling).
::testing::AssertionResult near(Pixel const& actual, Pixel const& expected, int tolerance)
{
    // The band counts are compared first because the loop indexes both vectors by the size of
    // `actual`.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "bands " << actual.size() << " != " << expected.size();
    for (size_t band = 0; band < actual.size(); ++band) {
        // Both bytes are promoted to int before the subtraction, so 5 - 250 is -245 and its
        // absolute value 245, with no unsigned wrap-around.
        if (std::abs(actual[band] - expected[band]) > tolerance)
            return ::testing::AssertionFailure() << fmt::format("{} vs {}", fmt::join(actual, ","), fmt::join(expected, ","));
    }
    return ::testing::AssertionSuccess();
}

std::set<std::string> names_in(fs::path const& folder)
{
    // A set makes the comparison independent of the order in which the directory is listed. Only
    // the top level is read, and subfolders count as names too.
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A PNG announcing `width` x `height` pixels, with an empty data stream.
std::string png_without_pixels(std::uint32_t width, std::uint32_t height)
{
    // PNG stores its numbers with the highest byte first, so 20000 (0x4E20) becomes the bytes 00
    // 00 4E 20.
    auto big_endian = [](std::uint32_t value) {
        return std::string {
            static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // The length field counts the data alone, while the checksum covers the type and the data.
    // Mixing up the two would make the chunk invalid for a different reason than the test wants.
    auto chunk = [&](std::string const& type, std::string const& data) {
        auto const body = type + data;
        std::uint32_t crc = 0xFFFFFFFFU;
        for (unsigned char byte : body) {
            crc ^= byte;
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is mixed in only when the bit shifted out was set.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
        return big_endian(static_cast<std::uint32_t>(data.size())) + body + big_endian(~crc);
    };
    // The lengths are passed explicitly because these literals contain zero bytes, at which a
    // plain C string would end.
    auto const header = big_endian(width) + big_endian(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + chunk("IEND", "");
}

// A real 16-bit RGBA PNG of 7500 x 7500, all black: well within the pixel
// limit and small on disk, but 450 MB once decoded.
fs::path deep_png(fs::path const& path)
{
    // The calls below go straight to libvips instead of through the image helpers, so its start-up
    // is requested here first.
    image::ensure_started();
    // 7500 x 7500 pixels x 4 channels x 2 bytes is 450,000,000 bytes. The cast widens each channel
    // to two bytes, and the interpretation then declares them as 16-bit colour for the saver.
    Image::black(7500, 7500, Image::option()->set("bands", 4))
        .cast(VIPS_FORMAT_USHORT)
        .copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
        .pngsave(path.c_str(), Image::option()->set("compression", 9));
    return path;
}

// ---------------------------------------------------------------- crop

class ImageCommandsCrop : public ::testing::Test {
protected:
    // The source is 100 x 50 with alpha, and each pixel encodes its own position, so a test can
    // tell which part of it was cut out.
    void SetUp() override { save(patterned(100, 50, 4), m_source); }

    CropRequest crop(std::string output, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const
    {
        return {m_source.string(), (m_folder / output).string(), x, y, width, height};
    }

    TempDir m_folder;
    // Built from m_folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path m_source = m_folder / "source.png";
};

// A rectangle that starts inside the picture but reaches past its edges is shortened rather than
// refused. From (90, 40), a request of 50 x 50 leaves 10 x 10 of the 100 x 50 source.
TEST_F(ImageCommandsCrop, cuts_the_clamped_rectangle_keeping_alpha_and_writes_the_format_of_the_extension)
{
    struct Case {
        std::string output;
        std::uint32_t x, y, width, height;
        int expected_width, expected_height;
    };
    for (auto const& [output, x, y, width, height, expected_width, expected_height] : {
             // The rows cover both edges passed at once, a single column, a rectangle wholly
             // inside written as WebP, and a single row whose output folders do not exist yet.
             Case {"corner.png", 90, 40, 50, 50, 10, 10},
             Case {"last_column.png", 99, 0, 5, 50, 1, 50},
             Case {"inner.webp", 10, 5, 20, 30, 20, 30},
             Case {"new/folders/deep.png", 0, 49, 100, 1, 100, 1},
         }) {
        SCOPED_TRACE(output);
        // Kept without the blanks added below, so that reading it back proves the command wrote to
        // the trimmed path.
        auto const path = m_folder / output;
        // Blanks around the paths are ignored.
        auto payload = crop(output, x, y, width, height);
        payload.source_path = "  " + payload.source_path + " ";
        // The ideographic space U+3000 has to be trimmed just like the ASCII blanks and the tab.
        payload.output_path = "\u3000" + payload.output_path + "\t";
        ASSERT_EQ(error_of(crop_image_file(payload)), "<success>");
        // The signature inside the file is examined because a name ending in .webp would say
        // nothing about the encoder used.
        auto const bytes = read_file(path);
        if (path.extension() == ".webp")
            EXPECT_EQ(bytes.substr(8, 4), "WEBP");
        else
            EXPECT_EQ(bytes.substr(1, 3), "PNG");
        auto const written = image::decode_file(path).value();
        ASSERT_EQ(written.width(), expected_width);
        ASSERT_EQ(written.height(), expected_height);
        ASSERT_EQ(written.bands(), 4);
        // Checks the first pixel, the last one and the middle of the top row. In corner.png the
        // last is (9, 9), which must equal source pixel (99, 49). The comparison is exact for WebP
        // too, so these pixels must survive the encoding unchanged.
        for (auto [dx, dy] : {std::pair {0, 0}, {expected_width - 1, expected_height - 1}, {expected_width / 2, 0}})
            EXPECT_EQ(pixel_at(written, dx, dy), pattern_pixel(static_cast<int>(x) + dx, static_cast<int>(y) + dy, 4)) << dx << "," << dy;
    }
}

TEST_F(ImageCommandsCrop, a_picture_whose_decoded_bytes_pass_the_limit_is_refused_from_its_header)
{
    auto const deep = deep_png(m_folder / "deep.png");
    // The file is tiny on disk, so the refusal must come from the decoded size and not from the
    // number of bytes to read.
    EXPECT_LT(fs::file_size(deep), 2'000'000U);
    std::string const refused
        = "读取源图片失败: image of 7500x7500 pixels needs 450000000 bytes decoded, beyond the limit of 400000000 bytes";
    // Taken after the fixture and deep_png have done their work, so that only the two commands
    // below could raise the peak.
    auto const held = image::decode_budget().peak();
    // Asking for just 10 x 10 pixels does not help: the limit applies to the whole source, and
    // both commands report it in the same words.
    EXPECT_EQ(error_of(crop_image_file({deep.string(), (m_folder / "cut.png").string(), 0, 0, 10, 10})), refused);
    EXPECT_EQ(error_of(merge_image_files_vertical(std::stop_token {}, {{deep.string()}, (m_folder / "merged.png").string(), 10})), refused);
    EXPECT_EQ(image::decode_budget().peak(), held) << "nothing was decoded";
    EXPECT_EQ(names_in(m_folder.path()), (std::set<std::string> {"deep.png", "source.png"}));
}

TEST_F(ImageCommandsCrop, refusals_come_in_the_order_of_the_checks)
{
    auto const broken = m_folder / "broken.png";
    write_file(broken, "not an image");
    auto const png_named_jpeg = m_folder / "photo.jpg";
    // The content is a valid PNG, so only the .jpg extension can make this source fail.
    fs::copy_file(m_source, png_named_jpeg);
    // An ordinary file that stands where an output folder would have to be created.
    write_file(m_folder / "blocker", "");

    struct Case {
        std::string name;
        CropRequest payload;
        std::string expected;
    };
    // The payload is taken by value, so each row changes its own copy and leaves the rest of the
    // request as crop() built it.
    auto with_source = [&](fs::path const& source, CropRequest payload) {
        payload.source_path = source.string();
        return payload;
    };
    // Several rows break two rules to show which is checked first: the blank output also has a
    // zero size, the missing source comes with a zero size, and the undecodable source has a zero
    // width. A start of 100 or 50 is refused because the last valid column is 99 and the last
    // valid row 49.
    for (auto const& [name, payload, expected] : std::vector<Case> {
             {"blank output", {m_source.string(), " ", 0, 0, 0, 0}, std::string(kImagePathEmpty)},
             {"blank source", with_source(" \u3000", crop("a.png", 0, 0, 1, 1)), std::string(kImagePathEmpty)},
             {"missing source before size", with_source(m_folder / "none.png", crop("a.png", 0, 0, 0, 0)),
                 std::string(kSourceImageUnavailable)},
             {"folder as source", with_source(m_folder.path(), crop("a.png", 0, 0, 1, 1)), std::string(kSourceImageUnavailable)},
             {"zero width before decoding", with_source(broken, crop("a.png", 0, 0, 0, 5)), std::string(kCropSizeInvalid)},
             {"zero height", crop("a.png", 0, 0, 5, 0), std::string(kCropSizeInvalid)},
             {"start past the right edge", crop("a.png", 100, 0, 1, 1), std::string(kCropStartOutside)},
             {"start past the bottom", crop("a.png", 0, 50, 1, 1), std::string(kCropStartOutside)},
             {"root as output", {m_source.string(), "/", 0, 0, 1, 1}, std::string(kOutputPathWithoutParent)},
             {"parent is a file", crop("blocker/a.png", 0, 0, 1, 1), "创建目录失败: Not a directory"},
             {"unknown output format", crop("a.bmp", 0, 0, 1, 1), "保存裁剪图片失败: unsupported image extension"},
         }) {
        EXPECT_EQ(error_of(crop_image_file(payload)), expected) << name;
    }
    // The format follows the extension: PNG bytes in a ".jpg" do not decode.
    auto const misnamed = error_of(crop_image_file(with_source(png_named_jpeg, crop("a.png", 0, 0, 1, 1))));
    // The decoder's own wording is not fixed here; the message only has to carry some reason after
    // the prefix.
    EXPECT_TRUE(misnamed.starts_with("读取源图片失败: ") && misnamed.size() > std::string_view("读取源图片失败: ").size()) << misnamed;
    EXPECT_TRUE(error_of(crop_image_file(with_source(broken, crop("a.png", 0, 0, 1, 1)))).starts_with("读取源图片失败: "));
    // Just the files made by the test and its fixture remain, so no refused crop left an output or
    // a partial file.
    EXPECT_EQ(names_in(m_folder.path()), (std::set<std::string> {"blocker", "broken.png", "photo.jpg", "source.png"}));
}

// ---------------------------------------------------------------- merge

class ImageCommandsMerge : public ::testing::Test {
protected:
    // Success and failure are folded into one string, the written path or "error: " and the
    // message, so a test can compare either with a single expectation.
    std::string merge(std::vector<fs::path> const& sources, std::string const& output, std::uint32_t width)
    {
        std::vector<std::string> texts;
        for (auto const& source : sources)
            texts.push_back(source.string());
        auto const merged = merge_image_files_vertical(std::stop_token {}, {texts, (m_folder / output).string(), width});
        return merged ? *merged : "error: " + merged.error().message;
    }

    TempDir m_folder;
};

TEST_F(ImageCommandsMerge, scaled_heights_round_half_away_from_zero_and_are_at_least_one)
{
    // The height is source height x target width / source width: 600 x 1000 / 800 is 750. For 3 x
    // 1 at width 1 the result 0.33 would round to 0 and is raised to 1, and 2 x 1 at width 3 gives
    // 1.5, which becomes 2.
    EXPECT_EQ(merged_height(800, 600, 1000), 750U);
    EXPECT_EQ(merged_height(400, 1000, 1000), 2500U);
    EXPECT_EQ(merged_height(3, 1, 1), 1U);
    EXPECT_EQ(merged_height(2, 1, 3), 2U);
    EXPECT_EQ(merged_height(4, 1, 2), 1U); // 0.5
    // This value does not fit a signed 32-bit integer, so the calculation must not pass through
    // one.
    EXPECT_EQ(merged_height(1, 1, 4'000'000'000U), 4'000'000'000U);
}

TEST_F(ImageCommandsMerge, stacks_the_sources_scaled_to_the_width_in_their_order)
{
    auto const top = save(solid(800, 600, {200, 0, 0}), m_folder / "top.png");
    auto const bottom = save(solid(400, 1000, {0, 0, 200}), m_folder / "bottom.jpg");
    auto const written = merge({top, bottom}, "out/merged.png", 1000);
    ASSERT_EQ(written, (m_folder / "out/merged.png").string());
    auto const merged = image::decode_file(written).value();
    ASSERT_EQ(merged.width(), 1000);
    // The first source grows from 600 to 750 rows and the second from 1000 to 2500, which puts the
    // seam at row 750 of 3250.
    ASSERT_EQ(merged.height(), 3250);
    // Both sources have three channels, yet the result has four, with alpha 255 where a source had
    // none.
    ASSERT_EQ(merged.bands(), 4);
    EXPECT_TRUE(near(pixel_at(merged, 500, 0), {200, 0, 0, 255}, 0));
    // Rows 740 and 760 lie ten rows on either side of the seam, which would expose a wrong order
    // or height. The blue part gets a wider tolerance because its source is a JPEG.
    EXPECT_TRUE(near(pixel_at(merged, 999, 740), {200, 0, 0, 255}, 2));
    EXPECT_TRUE(near(pixel_at(merged, 0, 760), {0, 0, 200, 255}, 4));
    EXPECT_TRUE(near(pixel_at(merged, 500, 3249), {0, 0, 200, 255}, 4));

    // Covers the minimum height of one row, rounding up from 1.5, and a source that already has
    // the target width.
    for (auto const& [width, height, target, expected_height] :
        {std::tuple {3, 1, 1U, 1}, std::tuple {2, 1, 3U, 2}, std::tuple {5, 5, 5U, 5}}) {
        auto const source = save(solid(width, height, {9, 9, 9}), m_folder / fmt::format("{}x{}.png", width, height));
        auto const result = image::decode_file(merge({source}, fmt::format("single_{}x{}.png", width, height), target)).value();
        EXPECT_EQ(result.width(), static_cast<int>(target));
        EXPECT_EQ(result.height(), expected_height) << width << "x" << height;
    }
}

TEST_F(ImageCommandsMerge, keeps_transparency_and_leaves_fully_transparent_pixels_empty)
{
    // Left half transparent (stored colour 50, 60, 70), right half half-opaque.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            pixels.insert(pixels.end(),
                x < 4 ? std::initializer_list<std::uint8_t> {50, 60, 70, 0} : std::initializer_list<std::uint8_t> {10, 20, 30, 128});
    // The target width below equals the source width of 8, so no resampling mixes the two halves
    // and the values can be compared exactly.
    auto const source = save(image::from_pixels(pixels, 8, 4, 4).value(), m_folder / "alpha.png");
    for (auto const* output : {"alpha_out.png", "alpha_out.webp"}) {
        auto const merged = image::decode_file(merge({source}, output, 8)).value();
        ASSERT_EQ(merged.bands(), 4) << output;
        // The stored colour 50, 60, 70 must be gone where alpha is 0, while the half-opaque pixel
        // keeps its colour without being darkened by its alpha. Both formats have to agree on
        // this.
        EXPECT_EQ(pixel_at(merged, 0, 2), (Pixel {0, 0, 0, 0})) << output;
        EXPECT_EQ(pixel_at(merged, 7, 2), (Pixel {10, 20, 30, 128})) << output;
    }
}

TEST_F(ImageCommandsMerge, a_taken_name_gets_the_next_free_number)
{
    auto const source = save(solid(4, 2, {1, 2, 3}), m_folder / "s.png");
    // The occupied name holds plain text, so an overwrite would be visible in the last check.
    write_file(m_folder / "图片拼合.png", "kept");
    EXPECT_EQ(merge({source}, "图片拼合.png", 4), (m_folder / "图片拼合2.png").string());
    // Numbering starts at 2 and goes right before the extension. The first merge has taken 2 by
    // now, so the same request moves on to 3.
    EXPECT_EQ(merge({source}, "图片拼合.png", 4), (m_folder / "图片拼合3.png").string());
    EXPECT_EQ(read_file(m_folder / "图片拼合.png"), "kept");
}

TEST_F(ImageCommandsMerge, concurrent_merges_to_one_path_write_one_file_each)
{
    auto const source = save(patterned(300, 200, 3), m_folder / "s.png");
    constexpr int kMerges = 4;
    std::vector<std::future<std::string>> running;
    // The async policy gives each merge its own thread; with the default one they might run one
    // after another and never compete for the name. The futures are declared after `source` and
    // wait when destroyed, so no thread outlives what it refers to.
    for (int i = 0; i < kMerges; ++i)
        running.push_back(std::async(std::launch::async, [&] { return merge({source}, "same.png", 300); }));
    // Equal paths collapse in the set, so a size of four proves that no two merges claimed the
    // same file.
    std::set<std::string> written;
    for (auto& result : running)
        written.insert(result.get());
    ASSERT_EQ(written.size(), static_cast<size_t>(kMerges)) << fmt::format("{}", fmt::join(written, " | "));
    for (auto const& path : written) {
        EXPECT_FALSE(path.starts_with("error")) << path;
        // The target width equals the source width, so a complete picture has to be 200 rows high.
        EXPECT_EQ(image::decode_file(path).value().height(), 200) << path;
    }
}

TEST_F(ImageCommandsMerge, as_many_sources_as_allowed_stack_and_more_are_refused_before_any_is_read)
{
    std::vector<fs::path> sources;
    // The index is split over two channels because one byte cannot hold it: 999 is stored as 231
    // and 3. This tells the sources apart even when there are more than 256.
    for (std::size_t index = 0; index < kMaxMergeSources; ++index)
        sources.push_back(save(solid(64, 48, {static_cast<std::uint8_t>(index % 256), static_cast<std::uint8_t>(index / 256), 9}),
            m_folder / fmt::format("{}.png", index)));
    auto const written = merge(sources, "all.png", 64);
    ASSERT_EQ(written, (m_folder / "all.png").string());
    auto const merged = image::decode_file(written).value();
    EXPECT_EQ(merged.height(), static_cast<int>(48 * kMaxMergeSources));
    // Probes the bottom right pixel, row 47,999 of 48,000, which must belong to source 999. The
    // literal 999 ties this check to a limit of 1000 and has to change together with
    // kMaxMergeSources.
    EXPECT_TRUE(near(pixel_at(merged, 63, 48 * 999 + 47), {999 % 256, 999 / 256, 9, 255}, 0));

    // The extra source does not exist, so getting the message about the count shows that the
    // number of sources is checked before the files are looked at.
    sources.push_back(m_folder / "missing.png");
    EXPECT_EQ(merge(sources, "more.png", 64), "error: 一次最多拼合 1000 张图片。");
    EXPECT_FALSE(fs::exists(m_folder / "more.png"));
}

TEST_F(ImageCommandsMerge, a_merge_at_the_application_stop_writes_nothing)
{
    auto const source = save(solid(4, 2, {1, 2, 3}), m_folder / "s.png");
    std::stop_source stop;
    // The stop is requested before the call, which makes the outcome independent of timing.
    stop.request_stop();
    auto const merged = merge_image_files_vertical(stop.get_token(), {{source.string()}, (m_folder / "out.png").string(), 4});
    EXPECT_EQ(error_of(merged), infra::background::kStoppedAtExit);
    EXPECT_EQ(names_in(m_folder.path()), (std::set<std::string> {"s.png"}));
}

TEST_F(ImageCommandsMerge, refusals_come_in_the_order_of_the_checks_and_write_nothing)
{
    auto const first = save(solid(4, 2, {1, 2, 3}), m_folder / "first.png");
    auto const tiny = save(solid(1, 1, {1, 2, 3}), m_folder / "tiny.png");
    auto const misnamed = m_folder / "png_data.jpg";
    fs::copy_file(first, misnamed);
    // Only the header claims 200 million pixels; the file itself stays tiny, so the test needs
    // neither the memory nor the time for a real picture of that size.
    write_file(m_folder / "huge.png", png_without_pixels(20'000, 10'000));
    write_file(m_folder / "blocker", "");
    auto const missing = m_folder / "missing.png";
    // Listed after all the inputs are in place, so any later difference comes from a merge.
    auto const before = names_in(m_folder.path());

    struct Case {
        std::string name;
        MergeRequest payload;
        std::string expected;
    };
    auto const out = (m_folder / "out.png").string();
    // The first rows break every later rule they can: without sources, the output is blank and the
    // width zero as well, and the blank output comes with a missing source. The path in the "not
    // readable" message appears trimmed. A 1 x 1 source at width 10,001 also gets 10,001 rows,
    // making 100,020,001 pixels.
    for (auto const& [name, payload, expected] : std::vector<Case> {
             {"no source", {{}, "", 0}, std::string(kMergeWithoutSource)},
             {"zero width", {{" "}, "", 0}, std::string(kMergeWidthZero)},
             {"blank output", {{missing.string()}, " \n", 10}, std::string(kOutputPathEmpty)},
             {"second source missing", {{first.string(), " " + missing.string() + " "}, out, 10},
                 fmt::format("源图片不存在或不可读取：{}", missing.string())},
             {"empty entry", {{first.string(), ""}, out, 10}, "源图片不存在或不可读取："},
             {"too many pixels", {{tiny.string()}, out, 4'000'000'000U}, std::string(kMergeTooLarge)},
             {"just over the limit", {{tiny.string()}, out, 10'001}, std::string(kMergeTooLarge)},
             {"root as output", {{first.string()}, "/", 10}, std::string(kOutputPathWithoutParent)},
             {"parent is a file", {{first.string()}, (m_folder / "blocker/out.png").string(), 10}, "创建目录失败: Not a directory"},
             {"unknown output format", {{first.string()}, (m_folder / "out.gif").string(), 10},
                 "保存拼合图片失败: unsupported image extension"},
         }) {
        EXPECT_EQ(error_of(merge_image_files_vertical(std::stop_token {}, payload)), expected) << name;
    }
    // The format follows the extension; a source over the decoding limit is
    // refused from its header.
    for (auto const& [source, reason] :
        {std::pair {misnamed, "VipsJpeg: "}, {m_folder / "huge.png", "image of 20000x10000 pixels exceeds"}}) {
        // The faulty source comes second, after a good one, so an error later in the list must
        // still end the merge without output.
        auto const refused = error_of(merge_image_files_vertical(std::stop_token {}, {{first.string(), source.string()}, out, 10}));
        EXPECT_TRUE(refused.starts_with(fmt::format("读取源图片失败: {}", reason))) << refused;
    }
    EXPECT_EQ(names_in(m_folder.path()), before);
}

// ---------------------------------------------------------------- brush

class ImageCommandsBrush : public ::testing::Test {
protected:
    BrushSquareAssets prepare(fs::path const& source, fs::path const& mask, fs::path const& output_dir)
    {
        // A helper that returns a value cannot use ASSERT, so a failure is recorded and an empty
        // result handed back; the calling test then carries on with empty paths.
        auto prepared = prepare_brush_edit_square_assets({source.string(), mask.string(), output_dir.string()});
        EXPECT_TRUE(prepared.has_value()) << prepared.error().message;
        return prepared.value_or(BrushSquareAssets {});
    }

    TempDir m_folder;
};

TEST_F(ImageCommandsBrush, pads_the_image_white_and_the_mask_black_around_the_centred_source)
{
    Pixel const colour {20, 140, 220};
    Pixel const white {255, 255, 255};
    Pixel const black {0, 0, 0};
    // The sizes give an even margin of 400, an odd one of 401 above and below, and an odd one to
    // the left and right.
    for (auto const& [width, height] : {std::pair {1000, 600}, {1001, 600}, {600, 1001}}) {
        SCOPED_TRACE(fmt::format("{}x{}", width, height));
        auto const name = fmt::format("{}x{}", width, height);
        auto const source = save(solid(width, height, colour), m_folder / (name + ".png"));
        auto const mask = save(solid(width, height, {255, 255, 255}), m_folder / (name + "_mask.png"));
        auto const result = prepare(source, mask, m_folder / "product");

        auto const side = std::max(width, height);
        // Integer division gives the smaller half to the leading side: a margin of 401 becomes 200
        // before the source and 201 after it.
        auto const pad_x = (side - width) / 2;
        auto const pad_y = (side - height) / 2;
        // The cast limits the comparison to the SquarePadMeta part of the result. Its last value
        // is true here because padding was added.
        EXPECT_EQ(static_cast<SquarePadMeta const&>(result.square_pad),
            (SquarePadMeta {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(pad_x),
                static_cast<std::uint32_t>(pad_y), static_cast<std::uint32_t>(side), true}));
        auto const tmp = (m_folder / "product/.tmp").string();
        EXPECT_TRUE(std::regex_match(result.padded_image_path, std::regex(tmp + R"(/brush_sq_image_\d+\.png)")))
            << result.padded_image_path;
        EXPECT_TRUE(std::regex_match(result.padded_mask_path, std::regex(tmp + R"(/brush_sq_mask_\d+\.jpg)"))) << result.padded_mask_path;
        // FF D8 are the bytes every JPEG starts with, so the mask is one in content and not just
        // in name.
        EXPECT_EQ(read_file(result.padded_mask_path).substr(0, 2), "\xFF\xD8");

        auto const padded = image::decode_file(result.padded_image_path).value();
        auto const padded_mask = image::decode_file(result.padded_mask_path).value();
        ASSERT_EQ(padded.width(), side);
        ASSERT_EQ(padded.height(), side);
        ASSERT_EQ(padded.bands(), 3);
        ASSERT_EQ(padded_mask.width(), side);
        ASSERT_EQ(padded_mask.height(), side);
        // Just outside, at the edges of and inside the source's rectangle;
        // the odd pixel of margin lies after the source.
        struct Probe {
            int x, y;
            bool inside;
        };
        auto const mid_x = side / 2;
        auto const mid_y = side / 2;
        for (auto const& [x, y, inside] : {
                 Probe {mid_x, pad_y, true},
                 Probe {mid_x, pad_y + height - 1, true},
                 Probe {pad_x, mid_y, true},
                 Probe {pad_x + width - 1, mid_y, true},
                 Probe {mid_x, pad_y - 1, false},
                 Probe {mid_x, pad_y + height, false},
                 Probe {pad_x - 1, mid_y, false},
                 Probe {pad_x + width, mid_y, false},
             }) {
            // One axis has no margin. For 1000 x 600, pad_x is 0, so the probes at x = -1 and x =
            // 1000 lie outside the square and cannot be read.
            if (x < 0 || y < 0 || x >= side || y >= side)
                continue;
            EXPECT_EQ(pixel_at(padded, x, y), inside ? colour : white) << x << "," << y;
            // The mask is a JPEG: its values are near, not exact, beside the edge.
            EXPECT_TRUE(near(pixel_at(padded_mask, x, y), inside ? white : black, 60)) << x << "," << y;
        }
        // Half way into the margin, far from the edge, JPEG noise fades and a tolerance of 2 is
        // enough. For 1000 x 600 these are rows 100 and 900. The portrait case has no margin above
        // or below and is skipped.
        if (pad_y > 1) {
            EXPECT_TRUE(near(pixel_at(padded_mask, mid_x, pad_y / 2), black, 2));
            EXPECT_TRUE(near(pixel_at(padded_mask, mid_x, pad_y + height + pad_y / 2), black, 2));
        }
        EXPECT_TRUE(near(pixel_at(padded_mask, mid_x, mid_y), white, 2));
    }
}

TEST_F(ImageCommandsBrush, a_square_source_is_answered_with_its_own_files_once_the_mask_decodes)
{
    auto const source = save(solid(64, 64, {1, 2, 3}), m_folder / "square.png");
    // The mask is smaller than the source on purpose: when nothing is padded, its size does not
    // have to match.
    auto const mask = save(solid(10, 10, {255}), m_folder / "mask.png");
    auto const output_dir = m_folder / "not/yet";
    auto const prepared = prepare_brush_edit_square_assets({" " + source.string(), mask.string() + " ", output_dir.string()});
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    // The answer holds the trimmed input paths themselves, not copies of the files.
    EXPECT_EQ(prepared->padded_image_path, source.string());
    EXPECT_EQ(prepared->padded_mask_path, mask.string());
    EXPECT_EQ(static_cast<SquarePadMeta const&>(prepared->square_pad), (SquarePadMeta {64, 64, 0, 0, 64, false}));
    // The output folder is created even though nothing goes into it, whereas .tmp appears only
    // when padded files are written.
    EXPECT_TRUE(fs::is_directory(output_dir));
    EXPECT_FALSE(fs::exists(output_dir / ".tmp"));

    auto const broken_mask = m_folder / "broken_mask.png";
    // A square source needs no padded mask, but one that cannot be decoded must still be refused.
    write_file(broken_mask, "no");
    auto const refused = error_of(prepare_brush_edit_square_assets({source.string(), broken_mask.string(), output_dir.string()}));
    EXPECT_TRUE(refused.starts_with("读取 mask 失败: ")) << refused;
}

TEST_F(ImageCommandsBrush, the_source_keeps_its_format_and_loses_alpha_with_its_stored_colours)
{
    // The upper-case extension is deliberate: it must be recognised as JPEG, and the padded file
    // gets it in lower case.
    auto const jpeg = save(solid(40, 20, {90, 90, 90}), m_folder / "photo.JPG");
    auto const mask = save(solid(40, 20, {255}), m_folder / "m.png");
    auto const from_jpeg = prepare(jpeg, mask, m_folder.path());
    EXPECT_TRUE(from_jpeg.padded_image_path.ends_with(".jpg")) << from_jpeg.padded_image_path;
    EXPECT_EQ(read_file(from_jpeg.padded_image_path).substr(0, 2), "\xFF\xD8");

    // Fully transparent, but with a stored colour. Blending it onto white would lose that colour;
    // dropping the alpha channel keeps it.
    auto const transparent = save(solid(40, 20, {200, 10, 10, 0}), m_folder / "clear.png");
    auto const padded = image::decode_file(prepare(transparent, mask, m_folder.path()).padded_image_path).value();
    ASSERT_EQ(padded.bands(), 3);
    // A 40 x 20 source gets a margin of 10 rows, so row 15 lies inside the picture and row 5 in
    // the white margin above it.
    EXPECT_EQ(pixel_at(padded, 20, 15), (Pixel {200, 10, 10}));
    EXPECT_EQ(pixel_at(padded, 20, 5), (Pixel {255, 255, 255}));
}

TEST_F(ImageCommandsBrush, a_larger_mask_is_clipped_to_the_square)
{
    auto const source = save(solid(100, 60, {5, 5, 5}), m_folder / "s.png");
    // The source is padded by 20 rows at the top, so this mask starts at row 20 and would reach
    // row 139; everything from row 100 on is cut off.
    auto const mask = save(solid(120, 120, {255}), m_folder / "big_mask.png");
    auto const padded_mask = image::decode_file(prepare(source, mask, m_folder.path()).padded_mask_path).value();
    EXPECT_EQ(padded_mask.width(), 100);
    EXPECT_EQ(padded_mask.height(), 100);
    EXPECT_TRUE(near(pixel_at(padded_mask, 50, 5), {0, 0, 0}, 2));
    // Row 99 is below the source, which ends at row 79. White here shows that the mask keeps its
    // own size and is not scaled to the source or cut to its rectangle.
    EXPECT_TRUE(near(pixel_at(padded_mask, 99, 99), {255, 255, 255}, 2));
}

TEST_F(ImageCommandsBrush, padding_undone_after_a_square_cloud_result_gives_back_the_source)
{
    auto const source_image = patterned(1000, 600, 3);
    auto const source = save(source_image, m_folder / "s.png");
    auto const mask = save(solid(1000, 600, {255}), m_folder / "m.png");
    auto const result = prepare(source, mask, m_folder.path());
    // The cloud answers with a square of its own size.
    auto const cloud = image::resize_lanczos3(image::decode_file(result.padded_image_path).value(), 1024, 1024).value();
    // The 1024 x 1024 answer must be brought back to the 1000 x 1000 of the padding record before
    // cropping, because the margin of 200 rows is counted in that size.
    auto const normalised = core::image_square_pad::normalize_square_output_before_crop(cloud, result.square_pad).value();
    auto const restored = core::image_square_pad::crop_square_pad_restore(normalised, result.square_pad).value();
    ASSERT_EQ(restored.width(), 1000);
    ASSERT_EQ(restored.height(), 600);
    // The pattern's smooth channels come back within resampling error.
    for (auto [x, y] : {std::pair {100, 100}, {500, 300}, {900, 500}}) {
        // Only the channel that follows y is compared. Rows 100, 300 and 500 give 100, 44 and 244
        // and lie at least 12 rows from the jumps at 256 and 512, where resampling would smear the
        // values.
        auto const pixel = pixel_at(restored, x, y);
        auto const expected = pattern_pixel(x, y, 3);
        EXPECT_TRUE(near({pixel[1]}, {expected[1]}, 3)) << x << "," << y;
    }
}

TEST_F(ImageCommandsBrush, files_of_the_same_millisecond_get_numbered_names_instead_of_overwriting)
{
    auto const source = save(solid(30, 20, {7, 7, 7}), m_folder / "s.png");
    auto const mask = save(solid(30, 20, {255}), m_folder / "m.png");
    auto const tmp = m_folder / ".tmp";
    fs::create_directories(tmp);
    // Every plain name of the next seconds is taken already.
    auto const now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The names carry a millisecond stamp that the test cannot predict, so 3010 of them are
    // occupied for each kind. The three seconds have to outlast both this loop and the call after
    // it; otherwise a free plain name would be found.
    for (auto ms = now - 10; ms < now + 3000; ++ms) {
        write_file(tmp / fmt::format("brush_sq_image_{}.png", ms), "");
        write_file(tmp / fmt::format("brush_sq_mask_{}.jpg", ms), "");
    }
    auto const result = prepare(source, mask, m_folder.path());
    EXPECT_TRUE(std::regex_match(result.padded_image_path, std::regex(R"(.*/brush_sq_image_\d+_2\.png)"))) << result.padded_image_path;
    EXPECT_TRUE(std::regex_match(result.padded_mask_path, std::regex(R"(.*/brush_sq_mask_\d+_2\.jpg)"))) << result.padded_mask_path;
    // The placeholders are empty files, so a picture that decodes to the right width must have
    // been newly written.
    EXPECT_EQ(image::decode_file(result.padded_image_path).value().width(), 30);
}

TEST_F(ImageCommandsBrush, refusals_come_in_the_order_of_the_checks)
{
    auto const source = save(solid(30, 20, {7, 7, 7}), m_folder / "s.png");
    auto const mask = save(solid(30, 20, {255}), m_folder / "m.png");
    auto const broken = m_folder / "broken.webp";
    write_file(broken, "no");
    write_file(m_folder / "file", "");
    // A file named .tmp takes the place of the temporary folder, so creating that folder has to
    // fail although the output folder itself exists.
    write_file(m_folder / "blocked/.tmp", "");
    auto const missing = (m_folder / "none.png").string();
    auto const folder = m_folder.path().string();

    struct Case {
        std::string name;
        BrushSquareRequest payload;
        std::string expected;
    };
    // The order shown is blank paths, source, mask, output folder, temporary folder. The first row
    // also has missing files and the third a missing mask, and each still reports the earlier
    // problem.
    for (auto const& [name, payload, expected] : std::vector<Case> {
             {"blank output", {missing, missing, " "}, std::string(kBrushPathEmpty)},
             {"blank mask", {missing, "", folder}, std::string(kBrushPathEmpty)},
             {"missing source", {missing, missing, folder}, std::string(kSourceImageUnavailable)},
             {"missing mask", {source.string(), missing, folder}, std::string(kMaskUnavailable)},
             {"output is a file", {source.string(), mask.string(), (m_folder / "file/sub").string()}, "创建输出目录失败: Not a directory"},
             {"temporary folder is a file", {source.string(), mask.string(), (m_folder / "blocked").string()},
                 "创建临时目录失败: Not a directory"},
         }) {
        EXPECT_EQ(error_of(prepare_brush_edit_square_assets(payload)), expected) << name;
    }
    // The same undecodable file serves once as source and once as mask, each time with a good
    // partner, so the prefix tells which of the two was being read.
    auto const bad_source = error_of(prepare_brush_edit_square_assets({broken.string(), mask.string(), folder}));
    EXPECT_TRUE(bad_source.starts_with("读取源图片失败: ")) << bad_source;
    auto const bad_mask = error_of(prepare_brush_edit_square_assets({source.string(), broken.string(), folder}));
    EXPECT_TRUE(bad_mask.starts_with("读取 mask 失败: ")) << bad_mask;
    // Holds valid PNG data under a .gif name, so the extension alone makes the source unreadable.
    auto const unknown = m_folder / "s.gif";
    fs::copy_file(source, unknown);
    EXPECT_TRUE(error_of(prepare_brush_edit_square_assets({unknown.string(), mask.string(), folder})).starts_with("读取源图片失败: "));
    // `folder` was a usable output folder in the three failed reads above, so the absence of .tmp
    // shows that a picture that cannot be decoded leaves no temporary folder behind.
    EXPECT_FALSE(fs::exists(m_folder / ".tmp"));
}

} // namespace
} // namespace velmora::core::media
