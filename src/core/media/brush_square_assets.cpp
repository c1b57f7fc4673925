/*
 * Prepares a picture and its mask for an edit that wants squares. Both inputs are checked and
 * decoded before the layout is worked out from the picture's size. A picture that needs no padding
 * is answered with the given files; otherwise both are padded with the same layout, encoded and
 * written under new names into a temporary folder of the output folder. The layout is returned
 * with the paths in either case.
 */
#include "core/media/brush_square_assets.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/image/pictures.h"
#include "core/media/image_output.h"
#include "core/media/image_texts.h"

namespace velmora::core::media {

namespace fs = std::filesystem;
namespace image = core::image;

namespace {

// The n-th brush file name: the plain one first, then "_2", "_3", ... after
// the time stamp.
fs::path brush_file_path(fs::path const& base, int attempt)
{
    // With base "p_500.png", attempt 1 gives "p_500.png" and attempt 2 gives "p_500_2.png".
    if (attempt == 1)
        return base;
    return base.parent_path() / fmt::format("{}_{}{}", base.stem().string(), attempt, base.extension().string());
}

// The brush image keeps the source's format; its extension in lower case.
std::string brush_image_extension(fs::path const& source)
{
    auto const extension = source.extension().string();
    // The extension includes its dot, so a size of 1 is a bare dot with no format after it. That,
    // no extension and invalid UTF-8 all take the default, while ".PNG" becomes "png".
    if (extension.size() <= 1 || !is_valid_utf8(extension))
        return std::string(kBrushDefaultExtension);
    return ascii_lowercase(std::string_view(extension).substr(1));
}

// Writes a padded image new in `folder`; errors read "failed to save output
// to {path}: {reason}".
AppResult<fs::path> write_padded(
    AppResult<image::Picture> const& padded, fs::path const& folder, std::string_view prefix, std::string_view extension)
{
    auto const base = brush_edit_square_tmp_path(folder, prefix, extension);
    // The padding result arrives unopened, so that a failed padding gets the same wording, with
    // the intended path, as a failed write.
    if (!padded)
        return format_error(image::kErrorSaveOutput, path_text(base), padded.error().message);
    // Encoding once is enough for all attempts, because the numbered names change only the stem
    // and keep the extension the format was chosen by.
    auto const bytes = TRY(image::pictures().encode_for_path(*padded, base));
    auto placed = place_new_file(folder, bytes, [&](int attempt) -> AppResult<fs::path> { return brush_file_path(base, attempt); });
    // The message names the first candidate, even if a later number was being tried.
    if (!placed)
        return format_error(image::kErrorSaveOutput, path_text(base), placed.error().message);
    return placed;
}

} // namespace

fs::path brush_edit_square_tmp_path(fs::path const& folder, std::string_view prefix, std::string_view extension)
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a negative count, which is held at 0. Two calls within
    // one millisecond can return the same path, so write_padded has further names to try.
    auto const milliseconds = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count(), 0);
    return folder / fmt::format("{}_{}.{}", prefix, milliseconds, extension);
}

AppResult<BrushSquareAssets> prepare_brush_edit_square_assets(BrushSquareRequest const& request)
{
    auto const source = trimmed_path(request.source_image_path);
    auto const mask = trimmed_path(request.mask_path);
    auto const output_dir = trimmed_path(request.output_dir);
    if (source.empty() || mask.empty() || output_dir.empty())
        return app_error(std::string(kBrushPathEmpty));
    if (!is_existing_file(source))
        return app_error(std::string(kSourceImageUnavailable));
    if (!is_existing_file(mask))
        return app_error(std::string(kMaskUnavailable));
    std::error_code error;
    fs::create_directories(output_dir, error);
    if (error)
        return format_error(kCreateOutputDirectoryFailed, error.message());
    auto const& library = image::pictures();
    auto const decoded_source = library.decode_file_as_named(source);
    // Both files are decoded before the layout is looked at, so an unreadable mask is an error
    // even when the picture is already square.
    if (!decoded_source)
        return format_error(kReadSourceImageFailed, decoded_source.error().message);
    auto const decoded_mask = library.decode_file_as_named(mask);
    if (!decoded_mask)
        return format_error(kReadMaskFailed, decoded_mask.error().message);

    // Only the picture's size decides the layout; the mask's own size plays no part in it.
    auto const layout = image_square_pad::SquarePadMeta::for_source(
        static_cast<std::uint32_t>(decoded_source->width()), static_cast<std::uint32_t>(decoded_source->height()));
    // Nothing is written in this case. The paths returned are the trimmed ones, not the request's
    // text.
    if (!layout.applied)
        return BrushSquareAssets {path_text(source), path_text(mask), layout};

    // The temporary folder is created only once padding is known to be needed.
    auto const folder = output_dir / kBrushTemporaryFolder;
    fs::create_directories(folder, error);
    if (error)
        return format_error(kCreateTemporaryDirectoryFailed, error.message());
    auto const padded_image = write_padded(
        library.pad_image_white_to_square(*decoded_source, layout), folder, kBrushImagePrefix, brush_image_extension(source));
    if (!padded_image)
        return format_error(kSavePaddedImageFailed, padded_image.error().message);
    // The mask gets the picture's layout, so that its marks stay over the same parts of the
    // picture, and a fixed extension whatever format the mask came in.
    auto const padded_mask
        = write_padded(library.pad_mask_black_to_square(*decoded_mask, layout), folder, kBrushMaskPrefix, kBrushMaskExtension);
    if (!padded_mask)
        return format_error(kSavePaddedMaskFailed, padded_mask.error().message);
    return BrushSquareAssets {path_text(*padded_image), path_text(*padded_mask), layout};
}

} // namespace velmora::core::media
