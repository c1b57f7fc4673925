#pragma once

#include <algorithm>
#include <cstdint>

namespace velmora::core::image_square_pad {

// Where a W x H source lies on the S x S square it was padded to.
struct SquarePadMeta {
    std::uint32_t original_width = 0;
    std::uint32_t original_height = 0;
    std::uint32_t pad_x = 0;
    std::uint32_t pad_y = 0;
    std::uint32_t square_size = 0;
    // Nothing here changes an image when this is false.
    bool applied = false;

    // The layout that centres a source of this size (each taken as at least
    // 1); an odd surplus lies on the right or at the bottom.
    static SquarePadMeta for_source(std::uint32_t width, std::uint32_t height)
    {
        width = std::max<std::uint32_t>(width, 1);
        height = std::max<std::uint32_t>(height, 1);
        if (width == height)
            return {width, height, 0, 0, width, false};
        auto const side = std::max(width, height);
        return {width, height, (side - width) / 2, (side - height) / 2, side, true};
    }
    bool operator==(SquarePadMeta const&) const = default;
};

} // namespace velmora::core::image_square_pad
