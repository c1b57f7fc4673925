#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/image/pictures.h"
#include "core/media/video_frame_strip.h"

// The frame strip's pictures: the frames fitted into their cells, the grid
// in its black square, saved. Drawn by the image library.
namespace velmora::core::media {

// Frames decoded and fitted into their cells at once: each cell is small, so
// one picture keeps few of libvips' threads busy, and the Lanczos fit of a
// full frame is most of the strip's own work.
inline constexpr unsigned kStripCellThreads = 8;

// Each frame fitted into a cell at its centre, on black; a frame that does
// not decode fails with kStripFrameUnreadable.
[[nodiscard]] AppResult<std::vector<image::Picture>> fit_strip_cells(std::vector<std::filesystem::path> const& frames, StripCell cell);
// The cells row by row on opaque black, padded to a square of opaque black
// with the grid at the top, centred across; no cells fail with kStripNoFrames.
[[nodiscard]] AppResult<image::Picture> lay_out_strip_cells(
    std::vector<image::Picture> const& cells, std::uint32_t columns, StripCell cell);
// The strip's PNG for `path`, and that PNG written there: both fail with
// kStripSaveFailed.
[[nodiscard]] AppResult<std::string> encode_video_strip(image::Picture const& strip, std::filesystem::path const& path);
[[nodiscard]] AppResult<void> write_video_strip(std::string_view png, std::filesystem::path const& path);

} // namespace velmora::core::media
