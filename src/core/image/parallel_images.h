#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include "core/image/raster.h"

namespace velmora::core::image {

// Pictures made one per item on up to `threads` threads at once: `work` maps
// an item to AppResult<Image>. The pictures come in the items' order, or the
// first failure in that order. Each thread lets go of libvips' buffers for it
// at its end.
template <class Item, class Work>
AppResult<std::vector<Image>> make_images_in_parallel(std::vector<Item> const& items, unsigned threads, Work const& work)
{
    ensure_started();
    std::vector<std::optional<AppResult<Image>>> made(items.size());
    std::atomic<std::size_t> next {0};
    {
        std::vector<std::jthread> workers;
        auto const count = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(items.size(), 1));
        for (std::size_t worker = 0; worker < count; ++worker) {
            workers.emplace_back([&] {
                for (auto index = next++; index < items.size(); index = next++)
                    made[index].emplace(work(items[index]));
                vips_thread_shutdown();
            });
        }
    }
    std::vector<Image> images;
    images.reserve(items.size());
    for (auto& result : made) {
        if (!*result)
            return std::unexpected(result->error());
        images.push_back(std::move(**result));
    }
    return images;
}

} // namespace velmora::core::image
