#pragma once

#include <cstdint>
#include <string>

#include "core/base/error.h"

// Cutting a rectangle out of a picture file into another. Images are decoded
// with the decoder their extension names and written in the format of the
// output path's extension.
namespace velmora::core::media {

// Paths are trimmed of white space first.
struct CropRequest {
    std::string source_path;
    std::string output_path;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Cuts the rectangle, clamped at the right and bottom edges, out of the
// source and writes it as it was decoded (alpha kept); an existing output
// file is replaced.
[[nodiscard]] AppResult<void> crop_image_file(CropRequest const& request);

} // namespace velmora::core::media
