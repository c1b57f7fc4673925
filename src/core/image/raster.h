#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "core/base/error.h"

// Decoded images for the output handling: libvips images, started once per
// process. Every libvips failure becomes an AppError with libvips' text.
namespace velmora::core::image {

using Image = vips::VImage;

// Decoding refuses larger images from their header, before any pixel is read:
// more pixels, or more decoded bytes (a 16-bit sample counts two) than the
// largest 8-bit RGBA picture within the pixel limit needs.
inline constexpr std::uint64_t kMaxDecodePixels = 100'000'000;
inline constexpr std::uint64_t kMaxDecodeBytes = 4 * kMaxDecodePixels;
inline constexpr std::string_view kErrorTooManyPixels = "image of {}x{} pixels exceeds the limit of {} pixels";
inline constexpr std::string_view kErrorTooManyBytes = "image of {}x{} pixels needs {} bytes decoded, beyond the limit of {} bytes";
inline constexpr std::string_view kErrorNoDecoderForExtension = "no image decoder for the extension of {}";
inline constexpr std::string_view kErrorWithoutText = "the image library failed without saying why";
inline constexpr std::string_view kErrorNothingToStack = "no images to stack";
inline constexpr std::string_view kErrorStitchEmpty = "stitch: no images";

// Starts libvips once; every function here calls it.
void ensure_started();

// The text of a libvips failure, trimmed; libvips forgets it.
std::string failure_text(vips::VError const& error);

// Reads and fully decodes an image file (PNG, JPEG, WebP, ...). Every decode
// waits for its bytes in `decode_budget()` and holds them until the decoded
// image (and anything made from it) is let go.
[[nodiscard]] AppResult<Image> decode_file(std::filesystem::path const& path, std::uint64_t max_pixels = kMaxDecodePixels);
// The same from encoded bytes, the format recognised from them.
[[nodiscard]] AppResult<Image> decode_bytes(std::string const& bytes, std::uint64_t max_pixels = kMaxDecodePixels);
// Width and height from the file's header, without decoding the pixels.
[[nodiscard]] AppResult<std::pair<int, int>> read_dimensions(std::filesystem::path const& path);

// As decode_file, but with the decoder the file's extension names (png, jpg
// or jpeg, webp; any letter case), whatever the bytes are: PNG data in a
// ".jpg" file fails. Other extensions fail.
[[nodiscard]] AppResult<Image> decode_file_as_named(std::filesystem::path const& path, std::uint64_t max_pixels = kMaxDecodePixels);
// As decode_file_as_named, with the pixel limit checked from the header, but
// the pixels are decoded only as they are read, once, top to bottom (libvips'
// sequential access): for one cut, resize or save straight after.
[[nodiscard]] AppResult<Image> open_file_as_named_sequential(
    std::filesystem::path const& path, std::uint64_t max_pixels = kMaxDecodePixels);
// Width and height from the header that the extension's decoder reads, with
// the limits of decoding checked.
[[nodiscard]] AppResult<std::pair<int, int>> read_dimensions_as_named(
    std::filesystem::path const& path, std::uint64_t max_pixels = kMaxDecodePixels);

// An image of 8-bit pixels given row by row, `bands` bytes per pixel.
[[nodiscard]] AppResult<Image> from_pixels(std::vector<std::uint8_t> const& pixels, int width, int height, int bands);
// The 8-bit pixels of `image`, row by row.
[[nodiscard]] AppResult<std::vector<std::uint8_t>> to_pixels(Image const& image);

// The image as 8-bit sRGB with exactly `bands` bands (3: alpha dropped;
// 4: opaque alpha added when there is none).
[[nodiscard]] AppResult<Image> to_rgb8(Image const& image, int bands);

// Resizes to exactly `width` x `height` with the Lanczos3 filter.
[[nodiscard]] AppResult<Image> resize_lanczos3(Image const& image, int width, int height);

// The rectangle of `source` at (x, y), a view into it.
[[nodiscard]] AppResult<Image> cut_out(Image const& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

// 8-bit RGBA rows top first without gaps, each at the left of a transparent
// sRGB canvas as wide as the widest; the image nests no deeper than the
// logarithm of their number. No rows fail.
[[nodiscard]] AppResult<Image> stack_top_down(std::vector<Image> const& rows);

// A picture to stack, with the height it takes there.
struct StackRow {
    Image image;
    std::uint32_t height = 1;
};

// Every row scaled to `width` x its height with the Lanczos3 filter (as it
// is when it has that size), made 8-bit RGBA whose fully transparent pixels
// are (0, 0, 0, 0), and stacked top first on a transparent canvas. The rows
// are read once, top to bottom, as the result is: sequentially opened
// pictures decode as it is written. No rows fail.
[[nodiscard]] AppResult<Image> stack_vertically(std::vector<StackRow> const& rows, std::uint32_t width);

// The pictures stacked as stack_vertically does, at the width of the widest
// (at least 1), each taking its height scaled to that width (rounded down,
// at least 1); the result is held in memory.
[[nodiscard]] AppResult<Image> stack_at_widest(std::vector<Image> const& pictures);

// The source as 8-bit RGBA scaled to `width` x `height` (Lanczos3), centred
// on a transparent canvas of `canvas_width` x `canvas_height`.
[[nodiscard]] AppResult<Image> centre_on_transparent(Image const& source, int width, int height, int canvas_width, int canvas_height);

} // namespace velmora::core::image
