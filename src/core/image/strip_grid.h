#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/image/pictures.h"
#include "core/image/raster.h"

namespace velmora::core::image {

// Each frame fitted into its cell at the centre, on black, by up to
// `grid.threads` threads at once. A frame that does not decode fails with
// `unreadable_frame` formatted with its path and the reason.
[[nodiscard]] AppResult<std::vector<Image>> fit_strip_cells(
    std::vector<std::filesystem::path> const& frames, StripGrid const& grid, std::string_view unreadable_frame);
// The cells row by row on opaque black; a grid that is not square is then
// padded to a square of opaque black with the grid at the top, centred
// across. No cells or no columns fail with kErrorNothingToStack.
[[nodiscard]] AppResult<Image> lay_out_strip_cells(std::vector<Image> const& cells, StripGrid const& grid);

} // namespace velmora::core::image
