#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/image/pictures.h"
#include "core/image/raster.h"

namespace velmora::core::image {

// The frames, each fitted into its cell at the centre on black, row by row
// on opaque black; a grid that is not square is then padded to a square of
// opaque black with the grid at the top, centred across. A frame that does
// not decode fails with `unreadable_frame` formatted with its path and the
// reason. No frames or no columns fail with kErrorNothingToStack.
[[nodiscard]] AppResult<Image> strip_grid(
    std::vector<std::filesystem::path> const& frames, StripGrid const& grid, std::string_view unreadable_frame);

} // namespace velmora::core::image
