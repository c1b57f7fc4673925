#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <semaphore>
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
// Cells fitted while the frames are still being written: each image taken in
// is fitted on a thread of its own, at most kStripCellThreads at once, from a
// second name in `folder` that lasts as long as this; a frame that is one of
// those images then takes its cell instead of being fitted again.
class EarlyStripCells {
public:
    EarlyStripCells(std::filesystem::path folder, StripCell cell)
        : m_folder(std::move(folder))
        , m_cell(cell)
    {
    }
    // Waits for the fits already running; those not yet started are dropped.
    ~EarlyStripCells();
    EarlyStripCells(EarlyStripCells const&) = delete;
    EarlyStripCells& operator=(EarlyStripCells const&) = delete;

    // Starts fitting the whole image at `image`.
    void take(std::filesystem::path const& image);
    // fit_strip_cells of `frames`, with the cells fitted early.
    [[nodiscard]] AppResult<std::vector<image::Picture>> fit(std::vector<std::filesystem::path> const& frames);

private:
    struct Fit {
        std::filesystem::path source;
        std::future<AppResult<std::vector<image::Picture>>> running;
        std::optional<image::Picture> cell;
    };

    std::filesystem::path m_folder;
    StripCell m_cell;
    std::counting_semaphore<kStripCellThreads> m_slots {kStripCellThreads};
    std::atomic<bool> m_closing {false};
    std::mutex m_mutex;
    std::vector<Fit> m_fits;
};

// The cells row by row on opaque black, padded to a square of opaque black
// with the grid at the top, centred across; no cells fail with kStripNoFrames.
[[nodiscard]] AppResult<image::Picture> lay_out_strip_cells(
    std::vector<image::Picture> const& cells, std::uint32_t columns, StripCell cell);
// The strip's PNG for `path`, and that PNG written there: both fail with
// kStripSaveFailed.
[[nodiscard]] AppResult<std::string> encode_video_strip(image::Picture const& strip, std::filesystem::path const& path);
[[nodiscard]] AppResult<void> write_video_strip(std::string_view png, std::filesystem::path const& path);

} // namespace velmora::core::media
