/*
 * Stacks images into one column at the width of the widest. Heights are worked out first, then the
 * rows are handed over for scaling and stacking, and the result is rendered into memory before it
 * is returned.
 */
#include "core/cloud_artifacts/image_stitch.h"

#include <algorithm>
#include <limits>

namespace velmora::core::cloud_artifacts {

namespace {

constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();

} // namespace

AppResult<image::Image> stitch_dynamic_images_vertical_scaled(std::vector<image::Image> const& images)
{
    if (images.empty())
        return app_error(std::string(kErrorStitchEmpty));
    // Starting at 1 keeps the canvas from having zero width.
    std::uint64_t width = 1;
    for (auto const& source : images)
        width = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(source.width()));

    std::vector<image::StackRow> rows;
    rows.reserve(images.size());
    for (auto const& source : images) {
        auto const source_width = std::max<std::uint64_t>(static_cast<std::uint64_t>(source.width()), 1);
        // Computed in 64 bits and rounded down: with a widest image of 1000, one of 500 x 300 gets
        // height 1000 * 300 / 500 = 600. The clamp keeps very flat images at least one row high
        // and makes the cast below lossless.
        auto const height = std::clamp<std::uint64_t>(width * static_cast<std::uint64_t>(source.height()) / source_width, 1, kMaxSide);
        rows.push_back({source, static_cast<std::uint32_t>(height)});
    }

    auto const stacked = TRY(image::stack_vertically(rows, static_cast<std::uint32_t>(width)));
    // libvips works lazily, so pixel errors may first appear here, as exceptions; they are turned
    // into the error result that callers expect.
    try {
        return stacked.copy_memory();
    } catch (vips::VError const& error) {
        return app_error(image::failure_text(error));
    }
}

} // namespace velmora::core::cloud_artifacts
