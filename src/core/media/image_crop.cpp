/*
 * Cuts a rectangle out of one picture file and saves it to another. The request is checked first,
 * then the picture is opened and the rectangle fitted to its real size, and only after that are
 * the output folder and file touched.
 */
#include "core/media/image_crop.h"

#include <algorithm>

#include "core/base/error_format.h"
#include "core/image/pictures.h"
#include "core/media/image_output.h"
#include "core/media/image_texts.h"
#include "infra/atomic_file.h"

namespace velmora::core::media {

namespace image = core::image;

AppResult<void> crop_image_file(CropRequest const& request)
{
    auto const source = trimmed_path(request.source_path);
    auto const output = trimmed_path(request.output_path);
    if (source.empty() || output.empty())
        return app_error(std::string(kImagePathEmpty));
    if (!is_existing_file(source))
        return app_error(std::string(kSourceImageUnavailable));
    if (request.width == 0 || request.height == 0)
        return app_error(std::string(kCropSizeInvalid));
    auto const& library = image::pictures();
    auto const decoded = library.open_file_as_named_sequential(source);
    if (!decoded)
        return format_error(kReadSourceImageFailed, decoded.error().message);
    auto const image_width = static_cast<std::uint32_t>(decoded->width());
    auto const image_height = static_cast<std::uint32_t>(decoded->height());
    // The start must lie inside the picture. This also keeps the unsigned subtractions below from
    // wrapping around.
    if (request.x >= image_width || request.y >= image_height)
        return app_error(std::string(kCropStartOutside));
    // For a picture 100 wide, x 80 and width 50 give min(50, 20), so 20 columns are cut. The
    // result is at least 1, as zero sizes were refused above.
    auto const width = std::min(request.width, image_width - request.x);
    auto const height = std::min(request.height, image_height - request.y);
    TRY(ensure_output_folder(output));

    auto const cut = library.cut_out(*decoded, request.x, request.y, width, height);
    if (!cut)
        return format_error(kSaveCropFailed, cut.error().message);
    auto const bytes = library.encode_by_extension(*cut, output);
    if (!bytes)
        return format_error(kSaveCropFailed, bytes.error().message);
    // The whole result is encoded before the write, so a failed cut or encode leaves an existing
    // output file as it was.
    if (auto written = infra::atomic_file::write_file(output, *bytes); !written)
        return format_error(kSaveCropFailed, written.error().message);
    return {};
}

} // namespace velmora::core::media
