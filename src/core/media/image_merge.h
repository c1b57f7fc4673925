#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/error.h"

// Stacking pictures into one tall image of a given width.
namespace velmora::core::media {

// Paths are trimmed of white space first.
struct MergeRequest {
    std::vector<std::string> source_paths;
    std::string output_path;
    std::uint32_t target_width = 0;
};

// Scales every source to the target width (Lanczos3, aspect kept), stacks
// them top first on a transparent canvas and writes the result under the
// first free numbered form of the output path, which it returns. A name
// taken while writing moves on to the next free one, so concurrent merges
// never overwrite each other. Ends with the stop's text at a stop request,
// checked between sources, while the picture is made and before the file is
// written.
[[nodiscard]] AppResult<std::string> merge_image_files_vertical(std::stop_token stop, MergeRequest const& request);

// The height of a w x h image scaled to `target_width`: rounded half away
// from zero, at least 1.
std::uint32_t merged_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_width);

} // namespace velmora::core::media
