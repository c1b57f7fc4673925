/*
 * Turns a picture into encoded file bytes and writes them to disk. The path's extension alone
 * picks the codec, and JPEG takes a detour through flatten_onto_white because it stores no alpha.
 * Errors gain context on the way out: encode_by_extension reports the bare codec text,
 * encode_for_path adds the path, and save_dynamic_image_to_path words a failed write the same way.
 */
#include "core/image/image_save.h"

#include <glib.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/atomic_file.h"

namespace velmora::core::image_save {

namespace {

enum class Format { Png, Jpeg, Webp };

std::optional<Format> format_of(std::filesystem::path const& path)
{
    auto const extension = path.extension().string();
    // A name without an extension gives "", and one ending in a dot gives ".", so both stop here.
    if (extension.size() < 2 || !is_valid_utf8(extension))
        return std::nullopt;
    auto const lower = ascii_lowercase(std::string_view(extension).substr(1));
    if (lower == "png")
        return Format::Png;
    if (lower == "jpg" || lower == "jpeg")
        return Format::Jpeg;
    if (lower == "webp")
        return Format::Webp;
    return std::nullopt;
}

std::unexpected<AppError> save_failure(std::filesystem::path const& path, std::string_view reason)
{
    return format_error(image::kErrorSaveOutput, path.string(), reason);
}

// `source` as an image whose computing ends at a stop request: libvips
// reports its progress as pixels are made, and a killed image fails.
image::Image stopped_at(image::Image const& source, std::stop_token const& stop)
{
    if (!stop.stop_possible())
        return source;
    // The progress flag and the handler go on a copy, so the caller's image is not marked.
    auto watched = source.copy();
    vips_image_set_progress(watched.get_image(), TRUE);
    // The handler keeps only the address of `stop`, so the token must outlive the computing;
    // encode_by_extension holds it as a parameter by value.
    g_signal_connect(watched.get_image(), "eval", G_CALLBACK(+[](VipsImage* image, VipsProgress*, gpointer data) {
        if (static_cast<std::stop_token const*>(data)->stop_requested())
            vips_image_set_kill(image, TRUE);
    }),
        const_cast<std::stop_token*>(&stop));
    return watched;
}

} // namespace

AppResult<image::Image> flatten_onto_white(image::Image const& source)
{
    auto const rgba = TRY(image::to_rgb8(source, 4));
    auto pixels = TRY(image::to_pixels(rgba));
    std::vector<std::uint8_t> flat;
    flat.reserve(pixels.size() / 4 * 3);
    for (size_t offset = 0; offset + 3 < pixels.size(); offset += 4) {
        unsigned const alpha = pixels[offset + 3];
        // Colour 100 at alpha 128 gives (12800 + 32385) / 255 = 177, rounded down; alpha 0 gives
        // 255 and alpha 255 keeps the colour.
        for (size_t channel = 0; channel < 3; ++channel)
            flat.push_back(static_cast<std::uint8_t>((pixels[offset + channel] * alpha + (255 - alpha) * 255) / 255));
    }
    return image::from_pixels(flat, rgba.width(), rgba.height(), 3);
}

AppResult<std::string> encode_by_extension(image::Image const& picture, std::filesystem::path const& path, std::stop_token stop)
{
    auto const format = format_of(path);
    if (!format)
        return app_error(std::string(kUnsupportedExtension));
    image::ensure_started();
    try {
        auto const source = stopped_at(picture, stop);
        void* buffer = nullptr;
        size_t size = 0;
        switch (*format) {
        case Format::Png: source.write_to_buffer(".png", &buffer, &size); break;
        case Format::Jpeg: {
            auto const flat = TRY(flatten_onto_white(source));
            flat.write_to_buffer(".jpg", &buffer, &size, image::Image::option()->set("Q", kJpegQuality));
            break;
        }
        case Format::Webp: source.write_to_buffer(".webp", &buffer, &size, image::Image::option()->set("lossless", true)); break;
        }
        std::string bytes(static_cast<char const*>(buffer), size);
        // libvips allocates the buffer with GLib, so g_free must release it once the string has
        // its copy.
        g_free(buffer);
        return bytes;
    } catch (vips::VError const& error) {
        return app_error(image::failure_text(error));
    }
}

AppResult<std::string> encode_for_path(image::Image const& source, std::filesystem::path const& path)
{
    // Without a stop token stopped_at returns the image itself, and the encoding runs to its end.
    auto encoded = encode_by_extension(source, path);
    if (!encoded)
        return save_failure(path, encoded.error().message);
    return encoded;
}

AppResult<void> save_dynamic_image_to_path(image::Image const& source, std::filesystem::path const& path)
{
    // A failed encoding returns here, before the file at `path` is touched.
    auto const bytes = TRY(encode_for_path(source, path));
    auto written = infra::atomic_file::write_file(path, bytes);
    if (!written)
        return save_failure(path, written.error().message);
    return {};
}

} // namespace velmora::core::image_save
