#pragma once

#include "core/base/error.h"
#include "core/image/raster.h"
#include "core/image/square_pad_meta.h"

namespace velmora::core::image_square_pad {

// The source as 8-bit RGB (alpha dropped, not blended) on a white square.
[[nodiscard]] AppResult<image::Image> pad_image_white_to_square(image::Image const& source, SquarePadMeta const& layout);
// The mask as 8-bit RGB on a black square.
[[nodiscard]] AppResult<image::Image> pad_mask_black_to_square(image::Image const& mask, SquarePadMeta const& layout);
// A result whose aspect ratio is within 2% of square, resized to S x S.
[[nodiscard]] AppResult<image::Image> normalize_square_output_before_crop(image::Image const& result, SquarePadMeta const& layout);
// The W x H rectangle at the pad offsets; unchanged when it does not fit.
[[nodiscard]] AppResult<image::Image> crop_square_pad_restore(image::Image const& result, SquarePadMeta const& layout);

} // namespace velmora::core::image_square_pad
