#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/image/raster.h"

namespace velmora::core::image_square_pad {

// Where a W x H source lies on the S x S square it was padded to.
struct SquarePadMeta {
    std::uint32_t original_width = 0;
    std::uint32_t original_height = 0;
    std::uint32_t pad_x = 0;
    std::uint32_t pad_y = 0;
    std::uint32_t square_size = 0;
    // Nothing here changes an image when this is false.
    bool applied = false;

    // The layout that centres a source of this size (each taken as at least
    // 1); an odd surplus lies on the right or at the bottom.
    static SquarePadMeta for_source(std::uint32_t width, std::uint32_t height);
    bool operator==(SquarePadMeta const&) const = default;
};

// The source as 8-bit RGB (alpha dropped, not blended) on a white square.
[[nodiscard]] AppResult<image::Image> pad_image_white_to_square(image::Image const& source, SquarePadMeta const& layout);
// The mask as 8-bit RGB on a black square.
[[nodiscard]] AppResult<image::Image> pad_mask_black_to_square(image::Image const& mask, SquarePadMeta const& layout);
// A result whose aspect ratio is within 2% of square, resized to S x S.
[[nodiscard]] AppResult<image::Image> normalize_square_output_before_crop(image::Image const& result, SquarePadMeta const& layout);
// The W x H rectangle at the pad offsets; unchanged when it does not fit.
[[nodiscard]] AppResult<image::Image> crop_square_pad_restore(image::Image const& result, SquarePadMeta const& layout);

} // namespace velmora::core::image_square_pad
