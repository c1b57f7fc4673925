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
    std::uint64_t width = 1;
    for (auto const& source : images)
        width = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(source.width()));

    std::vector<image::Image> rows;
    for (auto const& source : images) {
        auto row = TRY(image::to_rgb8(source, 4));
        if (static_cast<std::uint64_t>(row.width()) != width) {
            auto const source_width = std::max<std::uint64_t>(static_cast<std::uint64_t>(row.width()), 1);
            auto const scaled_height
                = std::clamp<std::uint64_t>(width * static_cast<std::uint64_t>(row.height()) / source_width, 1, kMaxSide);
            row = TRY(image::resize_lanczos3(row, static_cast<int>(width), static_cast<int>(scaled_height)));
        }
        rows.push_back(std::move(row));
    }

    auto const stacked = TRY(image::stack_top_down(rows));
    try {
        return stacked.copy_memory();
    } catch (vips::VError const& error) {
        return app_error(image::failure_text(error));
    }
}

} // namespace velmora::core::cloud_artifacts
