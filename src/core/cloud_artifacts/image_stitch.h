#pragma once

#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/image/raster.h"

namespace velmora::core::cloud_artifacts {

inline constexpr std::string_view kErrorStitchEmpty = "stitch: no images";

// The images top to bottom on one transparent RGBA canvas as wide as the
// widest; narrower ones are scaled to that width (Lanczos3, aspect kept).
[[nodiscard]] AppResult<image::Image> stitch_dynamic_images_vertical_scaled(std::vector<image::Image> const& images);

} // namespace velmora::core::cloud_artifacts
