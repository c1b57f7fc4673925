/*
 * Makes the frame strip in steps that the caller chains: frames are fitted into cells, cells are
 * laid out on a grid, and the picture is encoded and then written. EarlyStripCells begins the
 * first step while frames still arrive: take() starts a fit on a thread, and fit() collects the
 * results and fits what is left. Its list of fits is guarded by the mutex, which the fitting
 * threads never lock, so waiting for them with the lock held cannot deadlock.
 */
#include "core/media/strip_canvas.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/media/media_texts.h"
#include "infra/atomic_file.h"

namespace velmora::core::media {

namespace fs = std::filesystem;

namespace {

// The fit of a cell that was not started before the strip ended.
constexpr std::string_view kEarlyCellDropped = "the strip ended before this cell was fitted";

image::StripGrid grid_of(std::uint32_t columns, StripCell cell) { return {columns, cell.width, cell.height, kStripCellThreads}; }

} // namespace

AppResult<std::vector<image::Picture>> fit_strip_cells(std::vector<fs::path> const& frames, StripCell cell)
{
    return image::pictures().fit_strip_cells(frames, grid_of(1, cell), kStripFrameUnreadable);
}

EarlyStripCells::~EarlyStripCells()
{
    // Set before the first wait, so that fits still queued for a slot see it and end without
    // decoding.
    m_closing = true;
    std::scoped_lock lock(m_mutex);
    for (auto& fit : m_fits) {
        // The wait comes before the removal because a running fit still reads its source. After
        // fit() has called get() the future is no longer valid and must not be waited on.
        if (fit.running.valid())
            fit.running.wait();
        std::error_code error;
        fs::remove(fit.source, error);
    }
}

void EarlyStripCells::take(fs::path const& image)
{
    std::scoped_lock lock(m_mutex);
    // Numbered by the fits kept so far, under the lock: the third is ".early_cell_0002.png". The
    // link keeps the image's data reachable even if its first name is removed.
    auto source = m_folder / fmt::format(".early_cell_{:04}.png", m_fits.size());
    std::error_code error;
    fs::create_hard_link(image, source, error);
    // A failed link is no error for the caller: fit() finds no early cell for the frame and fits
    // it from its own path.
    if (error)
        return;
    std::future<AppResult<std::vector<image::Picture>>> running;
    try {
        // The async policy forces a thread at once, or a system_error when none can be had. Each
        // image gets a thread, but with 20 taken at once and 8 slots, 12 wait in acquire().
        running = std::async(std::launch::async, [this, source] {
            m_slots.acquire();
            auto cell = m_closing ? app_error(std::string(kEarlyCellDropped)) : fit_strip_cells({source}, m_cell);
            m_slots.release();
            return cell;
        });
    } catch (std::system_error const&) {
        // Without a thread the frame is fitted with the others.
        fs::remove(source, error);
        return;
    }
    m_fits.push_back({std::move(source), std::move(running), std::nullopt});
}

AppResult<std::vector<image::Picture>> EarlyStripCells::fit(std::vector<fs::path> const& frames)
{
    std::scoped_lock lock(m_mutex);
    for (auto& fit : m_fits) {
        // Already collected by an earlier call; its cell, if it has one, is still there to use.
        if (!fit.running.valid())
            continue;
        // A fit that failed is made again below, to fail with the frame's own name.
        if (auto cells = fit.running.get())
            fit.cell = std::move(cells->front());
    }
    // One place for each frame, so that early and late cells end up in frame order.
    std::vector<std::optional<image::Picture>> cells(frames.size());
    std::vector<fs::path> unfitted;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        // Compares the files and not their names, so a frame matches when it is another hard link
        // to the image taken in. A copy does not match and is fitted again.
        auto const early = std::ranges::find_if(m_fits, [&](Fit const& fit) {
            std::error_code error;
            return fit.cell && fs::equivalent(fit.source, frames[index], error);
        });
        // The cell is copied, not moved, as two frames may be links to one image.
        if (early != m_fits.end())
            cells[index] = early->cell;
        else
            unfitted.push_back(frames[index]);
    }
    auto fitted = unfitted.empty() ? std::vector<image::Picture> {} : TRY(fit_strip_cells(unfitted, m_cell));
    std::vector<image::Picture> all;
    // The unfitted frames were gathered in order, so one walk fills the gaps: with B early among
    // A, B and C, fitted holds A and C, and the result is A, B, C.
    auto next = fitted.begin();
    for (auto& cell : cells)
        all.push_back(cell ? std::move(*cell) : std::move(*next++));
    return all;
}

AppResult<image::Picture> lay_out_strip_cells(std::vector<image::Picture> const& cells, std::uint32_t columns, StripCell cell)
{
    // A grid of zero columns has no room for a cell and fails like an empty list.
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
    // The message is built twice over: path and cause go into the image library's pattern, and
    // that text into kStripSaveFailed.
    if (auto written = infra::atomic_file::write_file(path, png); !written)
        return format_error(kStripSaveFailed, fmt::format(fmt::runtime(image::kErrorSaveOutput), path.string(), written.error().message));
    return {};
}

} // namespace velmora::core::media
