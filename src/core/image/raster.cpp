/*
 * Decodes, converts, scales and stacks pictures with libvips. The libvips work runs inside
 * guarded, which starts the library and turns its exceptions into AppResult errors, so the helpers
 * can report by throwing. Decoding opens the header, checks it against the limits and only then
 * makes pixels; a whole decode also holds its bytes in the decode budget while the image lives.
 * Many other results are pipelines computed when their pixels are asked for, so a failure can also
 * surface in a later step.
 */
#include "core/image/raster.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/image/decode_budget.h"

namespace velmora::core::image {

namespace {

std::unexpected<AppError> vips_failure(vips::VError const& error) { return app_error(failure_text(error)); }

// Catches VError only, and only while `work` runs. An image returned uncomputed can still fail
// later, outside this try block; call copy_memory inside `work` where the failure has to show
// here.
template <class Work>
auto guarded(Work&& work) -> AppResult<decltype(work())>
{
    ensure_started();
    try {
        return work();
    } catch (vips::VError const& error) {
        return vips_failure(error);
    }
}

// The bytes the whole decoded image takes; throws when the header is over a
// limit of decoding.
std::uint64_t check_decode_limits(Image const& header, std::uint64_t max_pixels)
{
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than an int holds.
    auto const pixels = static_cast<std::uint64_t>(header.width()) * static_cast<std::uint64_t>(header.height());
    if (pixels > max_pixels)
        throw vips::VError(fmt::format(fmt::runtime(kErrorTooManyPixels), header.width(), header.height(), max_pixels));
    // The pixel count alone does not bound memory. 4000 x 3000 with three 8-bit bands takes
    // 36000000 bytes, and twice that with 16-bit samples.
    auto const bytes = pixels * static_cast<std::uint64_t>(header.bands()) * vips_format_sizeof(header.format());
    if (bytes > kMaxDecodeBytes)
        throw vips::VError(fmt::format(fmt::runtime(kErrorTooManyBytes), header.width(), header.height(), bytes, kMaxDecodeBytes));
    return bytes;
}

// Names the slot on the decoded image that holds its reservation. Setting the same key again on
// one image would destroy the reservation held there.
constexpr char kReservationKey[] = "velmora-decode-reservation";

// The pixels of `header` decoded into memory once the budget has room; the
// bytes go back when the decoded image goes.
Image decode_whole(Image const& header, std::uint64_t max_pixels)
{
    // Checked first, so a header over the limits never asks the budget for room.
    auto const bytes = check_decode_limits(header, max_pixels);
    // Reserved before copy_memory allocates. If decoding throws, the unique_ptr gives the bytes
    // back.
    auto reservation = std::make_unique<DecodeBudget::Reservation>(decode_budget().reserve(bytes));
    auto decoded = header.copy_memory();
    // From release() on, the libvips image owns the reservation and deletes it when its last
    // reference goes, however many Image handles were copied in between.
    g_object_set_data_full(G_OBJECT(decoded.get_image()), kReservationKey, reservation.release(),
        [](gpointer held) { delete static_cast<DecodeBudget::Reservation*>(held); });
    return decoded;
}

// Opens the file with the decoder its extension names; reads the header only.
Image open_as_named(std::filesystem::path const& path, VipsAccess access = VIPS_ACCESS_RANDOM)
{
    auto const extension = path.extension().string();
    // No extension, or a lone dot, leaves an empty name that matches no decoder and ends in the
    // throw below.
    auto const name = ascii_lowercase(extension.size() > 1 ? std::string_view(extension).substr(1) : std::string_view());
    if (name == "png")
        return Image::pngload(path.c_str(), Image::option()->set("access", access));
    if (name == "jpg" || name == "jpeg")
        return Image::jpegload(path.c_str(), Image::option()->set("access", access));
    if (name == "webp")
        return Image::webpload(path.c_str(), Image::option()->set("access", access));
    throw vips::VError(fmt::format(fmt::runtime(kErrorNoDecoderForExtension), path.string()));
}

} // namespace

std::string failure_text(vips::VError const& error)
{
    // libvips appends every failure to one process-wide buffer: empty it, so
    // that the next failure does not carry this one's text.
    vips_error_clear();
    // The exception carries its own copy of the text, so clearing the buffer has not touched it.
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // Some loaders fail with a warning only.
    return text.empty() ? std::string(kErrorWithoutText) : text;
}

void ensure_started()
{
    // Threads that arrive during the start wait until it is complete. A failed start ends the
    // process, so returning from here means libvips is ready.
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("velmora-ai") != 0)
            vips_error_exit("failed to start libvips");
        // Files are rewritten under the same names; the operation cache would
        // hand back stale decodes.
        vips_cache_set_max(0);
    });
}

AppResult<Image> decode_file(std::filesystem::path const& path, std::uint64_t max_pixels)
{
    return guarded([&] {
        // Opening reads the header only; the pixels are decoded by copy_memory.
        return decode_whole(Image::new_from_file(path.c_str()), max_pixels);
    });
}

AppResult<Image> decode_bytes(std::string const& bytes, std::uint64_t max_pixels)
{
    // The opened image refers to `bytes` without copying them. decode_whole reads all pixels
    // before it returns, so the caller may drop the string afterwards.
    return guarded([&] { return decode_whole(Image::new_from_buffer(bytes.data(), bytes.size(), ""), max_pixels); });
}

AppResult<std::pair<int, int>> read_dimensions(std::filesystem::path const& path)
{
    // No limit is checked, so a picture too large to decode still reports its size here, unlike in
    // read_dimensions_as_named.
    return guarded([&] {
        auto const header = Image::new_from_file(path.c_str());
        return std::pair {header.width(), header.height()};
    });
}

AppResult<Image> decode_file_as_named(std::filesystem::path const& path, std::uint64_t max_pixels)
{
    // The content is not used to pick the decoder: a JPEG named .png fails here, while decode_file
    // would recognise it.
    return guarded([&] { return decode_whole(open_as_named(path), max_pixels); });
}

AppResult<Image> open_file_as_named_sequential(std::filesystem::path const& path, std::uint64_t max_pixels)
{
    return guarded([&] {
        auto header = open_as_named(path, VIPS_ACCESS_SEQUENTIAL);
        // The limits apply as in a whole decode, but no budget is reserved because the pixels are
        // not held in memory at once.
        check_decode_limits(header, max_pixels);
        return header;
    });
}

AppResult<std::pair<int, int>> read_dimensions_as_named(std::filesystem::path const& path, std::uint64_t max_pixels)
{
    return guarded([&] {
        auto const header = open_as_named(path);
        check_decode_limits(header, max_pixels);
        return std::pair {header.width(), header.height()};
    });
}

AppResult<Image> from_pixels(std::vector<std::uint8_t> const& pixels, int width, int height, int bands)
{
    return guarded([&] {
        auto const expected = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bands);
        // The signs are tested before the size, since a negative side cast to size_t becomes a
        // huge number. A 10 x 10 image with 4 bands needs exactly 400 bytes.
        if (width <= 0 || height <= 0 || bands <= 0 || pixels.size() != expected)
            throw vips::VError("pixel buffer does not match the image size");
        // copy_memory() would only reference a memory image: copy the bytes.
        auto* copied = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
        // An exception made without text takes it from libvips' error buffer.
        if (!copied)
            throw vips::VError();
        // STEAL hands the reference from the call above to the Image, so it must not be released
        // here as well.
        return Image(copied, vips::STEAL);
    });
}

AppResult<std::vector<std::uint8_t>> to_pixels(Image const& image)
{
    return guarded([&] {
        // The cast clips samples to 0..255. The bytes then come row by row without padding, the
        // bands of each pixel side by side.
        auto const bytes = image.cast(VIPS_FORMAT_UCHAR);
        size_t size = 0;
        void* memory = bytes.write_to_memory(&size);
        std::vector<std::uint8_t> pixels(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
        g_free(memory);
        return pixels;
    });
}

AppResult<Image> to_rgb8(Image const& image, int bands)
{
    return guarded([&] {
        auto colour = image;
        // Shifting keeps the high byte, so 65535 becomes 255 and 32768 becomes 128. The cast
        // further down would instead clip every 16-bit sample above 255 to 255.
        switch (colour.interpretation()) {
        case VIPS_INTERPRETATION_sRGB:
        case VIPS_INTERPRETATION_RGB:
        case VIPS_INTERPRETATION_B_W:
        case VIPS_INTERPRETATION_MULTIBAND:
            // 8-bit already, or 16-bit samples of the same space.
            if (colour.format() == VIPS_FORMAT_USHORT)
                colour = colour >> 8;
            break;
        case VIPS_INTERPRETATION_GREY16: colour = colour.colourspace(VIPS_INTERPRETATION_B_W); break;
        default: colour = colour.colourspace(VIPS_INTERPRETATION_sRGB); break;
        }
        colour = colour.cast(VIPS_FORMAT_UCHAR);
        // One or two bands are grey (with alpha), three or more colour (with alpha).
        auto const grey = colour.bands() < 3;
        auto const has_alpha = colour.bands() == 2 || colour.bands() >= 4;
        // Grey is repeated into three equal bands. From colour the first three are taken, so bands
        // after the alpha are ignored.
        auto rgb = grey ? Image::bandjoin({colour[0], colour[0], colour[0]}) : colour.extract_band(0, Image::option()->set("n", 3));
        auto const srgb = Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB);
        // Asking for 3 bands drops the alpha without blending; any other number yields RGBA.
        if (bands == 3)
            return rgb.copy(srgb);
        // Alpha is band 1 after grey and band 3 after colour. Without one, a band of 255 in the
        // picture's size makes it opaque.
        auto alpha = has_alpha ? colour[grey ? 1 : 3] : rgb[0].new_from_image(255.0).cast(VIPS_FORMAT_UCHAR);
        return rgb.bandjoin(alpha).copy(srgb);
    });
}

// The two sides scale independently, so the aspect ratio is up to the caller: 1920 x 1080 to 640 x
// 640 uses about 0.333 and 0.593. The closing embed makes the size exact, cutting surplus pixels
// or repeating the edge where some are missing.
AppResult<Image> resize_lanczos3(Image const& image, int width, int height)
{
    return guarded([&] {
        auto resized = image.resize(static_cast<double>(width) / image.width(),
            Image::option()->set("vscale", static_cast<double>(height) / image.height())->set("kernel", VIPS_KERNEL_LANCZOS3));
        // Rounding may leave the result a pixel short or long.
        if (resized.width() != width || resized.height() != height)
            resized = resized.embed(0, 0, width, height, Image::option()->set("extend", VIPS_EXTEND_COPY));
        return resized;
    });
}

// The rectangle must lie inside the source; extract_area fails on one that reaches beyond it and
// does not clip.
AppResult<Image> cut_out(Image const& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    return guarded(
        [&] { return source.extract_area(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)); });
}

AppResult<Image> stack_top_down(std::vector<Image> const& rows)
{
    // Also guards the recursion below, which ends at a range of one row and would never end on an
    // empty one.
    if (rows.empty())
        return app_error(std::string(kErrorNothingToStack));
    return guarded([&] {
        // Joined as a balanced tree: a chain of one insert per row would nest
        // as deep as there are rows, and letting go of it recurses as deep.
        auto const join = [&](auto const& self, std::size_t begin, std::size_t end) -> Image {
            if (end - begin == 1)
                return rows[begin];
            // Five rows split into two and three; a thousand rows nest about ten deep.
            auto const middle = begin + (end - begin) / 2;
            // Rows may differ in width: the result takes the wider one, and the narrower row stays
            // at the left with zeros beside it, which are transparent in RGBA.
            return self(self, begin, middle)
                .join(self(self, middle, end), VIPS_DIRECTION_VERTICAL,
                    Image::option()->set("expand", true)->set("background", std::vector<double> {0.0})->set("align", VIPS_ALIGN_LOW));
        };
        return join(join, 0, rows.size()).cast(VIPS_FORMAT_UCHAR).copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    });
}

AppResult<Image> stack_vertically(std::vector<StackRow> const& rows, std::uint32_t width)
{
    std::vector<Image> scaled;
    scaled.reserve(rows.size());
    for (auto const& [source, height] : rows) {
        auto row = source;
        // A row that already has its size skips the resampling and keeps its pixels exactly.
        if (static_cast<std::uint32_t>(row.width()) != width || static_cast<std::uint32_t>(row.height()) != height)
            row = TRY(resize_lanczos3(row, static_cast<int>(width), static_cast<int>(height)));
        // Without alpha of its own a row is opaque: nothing to clear.
        auto const has_alpha = row.bands() == 2 || row.bands() >= 4;
        auto rgba = TRY(to_rgb8(row, 4));
        // Where alpha is 0 the colour is cleared too: (200, 10, 10, 0) becomes (0, 0, 0, 0). The
        // one-band condition applies to all four bands.
        if (has_alpha)
            rgba = TRY(guarded([&] { return (rgba[3] > 0).ifthenelse(rgba, 0.0).cast(VIPS_FORMAT_UCHAR); }));
        scaled.push_back(std::move(rgba));
    }
    return stack_top_down(scaled);
}

AppResult<Image> stack_at_widest(std::vector<Image> const& pictures)
{
    if (pictures.empty())
        return app_error(std::string(kErrorStitchEmpty));
    constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
    // Starts at 1, so the common width is never zero.
    std::uint64_t width = 1;
    for (auto const& source : pictures)
        width = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(source.width()));
    std::vector<StackRow> rows;
    rows.reserve(pictures.size());
    for (auto const& source : pictures) {
        auto const source_width = std::max<std::uint64_t>(static_cast<std::uint64_t>(source.width()), 1);
        // Each picture keeps its aspect ratio at the common width, rounded down: 300 x 200 at
        // width 1000 gets 1000 * 200 / 300 = 666. The clamp keeps at least one row and makes the
        // cast to 32 bits lossless.
        auto const height = std::clamp<std::uint64_t>(width * static_cast<std::uint64_t>(source.height()) / source_width, 1, kMaxSide);
        rows.push_back({source, static_cast<std::uint32_t>(height)});
    }
    auto const stacked = TRY(stack_vertically(rows, static_cast<std::uint32_t>(width)));
    // Computes the whole stack now, so sources opened for sequential reading are read here and
    // their failures are returned from this call.
    return guarded([&] { return stacked.copy_memory(); });
}

AppResult<Image> centre_on_transparent(Image const& source, int width, int height, int canvas_width, int canvas_height)
{
    // Converted first so that the picture has the same four bands as the canvas.
    auto const resized = TRY(resize_lanczos3(TRY(to_rgb8(source, 4)), width, height));
    // All bytes zero means black with alpha 0, a fully transparent canvas.
    auto const canvas = TRY(
        from_pixels(std::vector<std::uint8_t>(static_cast<std::size_t>(canvas_width) * static_cast<std::size_t>(canvas_height) * 4, 0),
            canvas_width, canvas_height, 4));
    // Insertion replaces canvas pixels and does not blend. An odd remainder goes to the right and
    // bottom: 50 in 101 leaves 25 before and 26 after.
    return guarded([&] { return canvas.insert(resized, (canvas_width - width) / 2, (canvas_height - height) / 2); });
}

} // namespace velmora::core::image
