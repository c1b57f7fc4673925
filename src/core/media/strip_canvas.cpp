#include "core/media/strip_canvas.h"

#include "core/base/error_format.h"
#include "core/media/media_texts.h"

namespace velmora::core::media {

namespace fs = std::filesystem;

namespace {

image::StripGrid grid_of(std::uint32_t columns, StripCell cell) { return {columns, cell.width, cell.height, kStripCellThreads}; }

} // namespace

AppResult<std::vector<image::Picture>> fit_strip_cells(std::vector<fs::path> const& frames, StripCell cell)
{
    return image::pictures().fit_strip_cells(frames, grid_of(1, cell), kStripFrameUnreadable);
}

AppResult<image::Picture> lay_out_strip_cells(std::vector<image::Picture> const& cells, std::uint32_t columns, StripCell cell)
{
    if (cells.empty() || columns == 0)
        return app_error(std::string(kStripNoFrames));
    return image::pictures().lay_out_strip_cells(cells, grid_of(columns, cell));
}

AppResult<void> save_video_strip(image::Picture const& strip, fs::path const& path)
{
    if (auto saved = image::pictures().save_dynamic_image_to_path(strip, path); !saved)
        return format_error(kStripSaveFailed, saved.error().message);
    return {};
}

} // namespace velmora::core::media
