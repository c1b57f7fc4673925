#include "core/image/strip_grid.h"

#include <algorithm>
#include <cmath>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/image/parallel_images.h"

namespace velmora::core::image {

namespace fs = std::filesystem;

namespace {

std::uint32_t rounded_side(double side) { return static_cast<std::uint32_t>(std::max(1.0, std::round(side))); }

// An opaque black RGB canvas; the alpha band is added once it is laid out.
Image black_canvas(std::uint32_t width, std::uint32_t height)
{
    return Image::black(static_cast<int>(width), static_cast<int>(height), Image::option()->set("bands", 3))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Image with_opaque_alpha(Image const& rgb) { return rgb.bandjoin_const({255.0}); }

template <class Work>
auto guarded(Work&& work) -> AppResult<decltype(work())>
{
    try {
        return work();
    } catch (vips::VError const& error) {
        return app_error(error.what());
    }
}

// The frame fitted into its cell at the centre, on black. The frame is read
// once, top to bottom, straight into the resize; any alpha it has is
// flattened on black first, as the cell would show it.
AppResult<Image> fitted_cell(fs::path const& frame, StripGrid const& grid, std::string_view unreadable_frame)
{
    auto const unreadable
        = [&](AppError const& error) { return format_error(unreadable_frame, to_valid_utf8(frame.native()), error.message); };
    auto const opened = open_file_as_named_sequential(frame);
    if (!opened)
        return unreadable(opened.error());
    auto const opaque = guarded([&] { return opened->has_alpha() ? opened->flatten() : *opened; });
    if (!opaque)
        return unreadable(opaque.error());
    auto const rgb = to_rgb8(*opaque, 3);
    if (!rgb)
        return unreadable(rgb.error());
    double const scale
        = std::min(static_cast<double>(grid.cell_width) / rgb->width(), static_cast<double>(grid.cell_height) / rgb->height());
    auto const width = std::min(rounded_side(rgb->width() * scale), grid.cell_width);
    auto const height = std::min(rounded_side(rgb->height() * scale), grid.cell_height);
    auto const resized = TRY(resize_lanczos3(*rgb, static_cast<int>(width), static_cast<int>(height)));
    // Kept in memory: the frame is decoded here, and let go once the cell is made.
    auto cell = guarded([&] {
        return black_canvas(grid.cell_width, grid.cell_height)
            .insert(resized, static_cast<int>((grid.cell_width - width) / 2), static_cast<int>((grid.cell_height - height) / 2))
            .copy_memory();
    });
    if (!cell)
        return unreadable(cell.error());
    return cell;
}

// The cells row by row, the cells after the last black, the grid at the top
// of a black square and centred across, then given opaque alpha: one render.
AppResult<Image> laid_out_square(std::vector<Image> const& cells, StripGrid const& grid)
{
    auto const rows = static_cast<std::uint32_t>((cells.size() + grid.columns - 1) / grid.columns);
    auto const width = grid.columns * grid.cell_width;
    auto const height = rows * grid.cell_height;
    auto const side = std::max(width, height);
    return guarded([&] {
        auto const joined = Image::arrayjoin(cells, Image::option()->set("across", static_cast<int>(grid.columns)));
        // A single row of fewer cells than columns is as wide as its cells.
        auto const grid_image = joined.embed(0, 0, static_cast<int>(width), static_cast<int>(height));
        auto const square = grid_image.embed(static_cast<int>((side - width) / 2), 0, static_cast<int>(side), static_cast<int>(side));
        return with_opaque_alpha(square.copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))).copy_memory();
    });
}

} // namespace

AppResult<std::vector<Image>> fit_strip_cells(std::vector<fs::path> const& frames, StripGrid const& grid, std::string_view unreadable_frame)
{
    return make_images_in_parallel(frames, grid.threads, [&](fs::path const& frame) { return fitted_cell(frame, grid, unreadable_frame); });
}

AppResult<Image> lay_out_strip_cells(std::vector<Image> const& cells, StripGrid const& grid)
{
    if (cells.empty() || grid.columns == 0)
        return app_error(std::string(kErrorNothingToStack));
    return laid_out_square(cells, grid);
}

} // namespace velmora::core::image
