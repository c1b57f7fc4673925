#include "core/media/strip_canvas.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/media/media_texts.h"
#include "infra/atomic_file.h"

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

AppResult<std::string> encode_video_strip(image::Picture const& strip, fs::path const& path)
{
    auto encoded = image::pictures().encode_for_path(strip, path);
    if (!encoded)
        return format_error(kStripSaveFailed, encoded.error().message);
    return encoded;
}

AppResult<void> write_video_strip(std::string_view png, fs::path const& path)
{
    if (auto written = infra::atomic_file::write_file(path, png); !written)
        return format_error(kStripSaveFailed, fmt::format(fmt::runtime(image::kErrorSaveOutput), path.string(), written.error().message));
    return {};
}

} // namespace velmora::core::media
