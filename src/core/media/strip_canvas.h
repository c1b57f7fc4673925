#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/image/raster.h"
#include "core/media/video_frame_strip.h"

// The frame strip's pictures: the frames fitted into their cells, the grid
// and its black square. The strip's only use of the image library.
namespace velmora::core::media {

// Frames decoded and fitted into their cells at once: each cell is small, so
// one picture keeps few of libvips' threads busy, and the Lanczos fit of a
// full frame is most of the strip's own work.
inline constexpr unsigned kStripCellThreads = 8;

// Each frame fitted into a cell at its centre, on black.
[[nodiscard]] AppResult<std::vector<image::Image>> fit_strip_cells(std::vector<std::filesystem::path> const& frames, StripCell cell);
// The cells row by row on opaque black.
[[nodiscard]] AppResult<image::Image> lay_out_strip_cells(std::vector<image::Image> const& cells, std::uint32_t columns, StripCell cell);
// A square of opaque black with the composite at the top, centred across.
[[nodiscard]] AppResult<image::Image> pad_strip_composite_to_square(image::Image const& composite);
// Writes the strip as a PNG; fails with kStripSaveFailed.
[[nodiscard]] AppResult<void> save_video_strip(image::Image const& strip, std::filesystem::path const& path);

} // namespace velmora::core::media
