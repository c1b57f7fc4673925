#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/image/square_pad_meta.h"

// The brush edit's inputs made square: the picture padded white, its mask
// black, so that a model that works on squares can take them.
namespace velmora::core::media {

// Paths are trimmed of white space first.
struct BrushSquareRequest {
    std::string source_image_path;
    std::string mask_path;
    std::string output_dir;
};

struct BrushSquareAssets {
    std::string padded_image_path;
    std::string padded_mask_path;
    image_square_pad::SquarePadMeta square_pad;
};

// A non-square source goes centred onto a white square and its mask onto a
// black one, both written new into `.tmp` of the output folder; a square
// source is answered with its own files.
[[nodiscard]] AppResult<BrushSquareAssets> prepare_brush_edit_square_assets(BrushSquareRequest const& request);

// `folder` / "{prefix}_{milliseconds since the epoch}.{extension}".
std::filesystem::path brush_edit_square_tmp_path(std::filesystem::path const& folder, std::string_view prefix, std::string_view extension);

} // namespace velmora::core::media
