#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/image/pictures.h"
#include "core/image/raster.h"

namespace velmora::core::image_save {

inline constexpr std::string_view kUnsupportedExtension = "unsupported image extension";
inline constexpr int kJpegQuality = 75;

// Transparency composited onto white in integer arithmetic: every channel c
// of a pixel with alpha a becomes (c * a + (255 - a) * 255) / 255.
[[nodiscard]] AppResult<image::Image> flatten_onto_white(image::Image const& source);

// The file bytes of `source` in the format the path's extension names (PNG,
// lossless WebP, or JPEG at quality 75 after flattening onto white). Errors
// are the codec's own text. The picture is made as it is encoded; a stop
// request ends that with libvips' failure of a killed image.
[[nodiscard]] AppResult<std::string> encode_by_extension(
    image::Image const& source, std::filesystem::path const& path, std::stop_token stop = {});

// The same, with errors reading image::kErrorSaveOutput.
[[nodiscard]] AppResult<std::string> encode_for_path(image::Image const& source, std::filesystem::path const& path);

// Encodes as above and replaces the file at `path` atomically.
[[nodiscard]] AppResult<void> save_dynamic_image_to_path(image::Image const& source, std::filesystem::path const& path);

} // namespace velmora::core::image_save
