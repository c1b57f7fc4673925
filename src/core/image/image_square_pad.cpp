/*
 * Places a picture on a square canvas and later undoes that, both steered by one SquarePadMeta.
 * The two pad functions share pad_onto and differ in the fill. On the way back the result is first
 * brought to the side of the layout, because the pad offsets count pixels of that square, and then
 * the original rectangle is cut out. A layout that was not applied gives the picture back
 * unchanged.
 */
#include "core/image/image_square_pad.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::core::image_square_pad {

namespace {

// Compared with width / height - 1: 1010 x 1000 is off by 0.01 and gets resized, 1030 x 1000 by
// 0.03 and does not.
constexpr float kNearSquareTolerance = 0.02F;

AppResult<image::Image> pad_onto(image::Image const& source, SquarePadMeta const& layout, double fill)
{
    if (!layout.applied)
        return source;
    auto const rgb = TRY(image::to_rgb8(source, 3));
    auto const side = static_cast<int>(layout.square_size);
    try {
        // linear() adds the fill to zeros but yields floats, hence the cast back to 8 bits.
        auto canvas = image::Image::black(side, side, image::Image::option()->set("bands", 3))
                          .linear(1.0, fill)
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(image::Image::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        // insert() clips whatever falls outside the canvas.
        return canvas.insert(rgb, static_cast<int>(layout.pad_x), static_cast<int>(layout.pad_y)).copy_memory();
    } catch (vips::VError const& error) {
        return app_error(image::failure_text(error));
    }
}

std::uint32_t saturating_add(std::uint32_t left, std::uint32_t right)
{
    // Testing by subtraction cannot overflow itself; 4294967290 + 10 gives the maximum instead of
    // wrapping to 4.
    return left > std::numeric_limits<std::uint32_t>::max() - right ? std::numeric_limits<std::uint32_t>::max() : left + right;
}

} // namespace

AppResult<image::Image> pad_image_white_to_square(image::Image const& source, SquarePadMeta const& layout)
{
    return pad_onto(source, layout, 255.0);
}

AppResult<image::Image> pad_mask_black_to_square(image::Image const& mask, SquarePadMeta const& layout)
{
    return pad_onto(mask, layout, 0.0);
}

AppResult<image::Image> normalize_square_output_before_crop(image::Image const& result, SquarePadMeta const& layout)
{
    auto const side = layout.square_size;
    auto const width = static_cast<std::uint32_t>(result.width());
    auto const height = static_cast<std::uint32_t>(result.height());
    // The test for height 0 must come before the division below.
    if (!layout.applied || side == 0 || (width == side && height == side) || height == 0)
        return result;
    float const ratio = static_cast<float>(width) / static_cast<float>(height);
    if (std::fabs(ratio - 1.0F) > kNearSquareTolerance)
        return result;
    return image::resize_lanczos3(result, static_cast<int>(side), static_cast<int>(side));
}

AppResult<image::Image> crop_square_pad_restore(image::Image const& result, SquarePadMeta const& layout)
{
    if (!layout.applied)
        return result;
    auto const width = static_cast<std::uint32_t>(result.width());
    auto const height = static_cast<std::uint32_t>(result.height());
    // A wrapped sum would look small and let a rectangle that does not fit through to
    // extract_area.
    if (width < saturating_add(layout.pad_x, layout.original_width) || height < saturating_add(layout.pad_y, layout.original_height))
        return result;
    try {
        return result
            .extract_area(static_cast<int>(layout.pad_x), static_cast<int>(layout.pad_y), static_cast<int>(layout.original_width),
                static_cast<int>(layout.original_height))
            .copy_memory();
    } catch (vips::VError const& error) {
        return app_error(image::failure_text(error));
    }
}

} // namespace velmora::core::image_square_pad
