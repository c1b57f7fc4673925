#include "core/base/library_product.h"

#include <chrono>

#include <fmt/format.h>

namespace velmora::core {

nlohmann::ordered_json LibraryProduct::to_json() const
{
    return {
        {"id", id},
        {"name", name},
        {"sellingPoints", selling_points},
        {"baseImagePath", base_image_path},
        {"productDirPath", product_dir_path},
        {"createdAt", created_at},
        {"updatedAt", updated_at},
    };
}

std::string new_library_product_id()
{
    auto const elapsed = std::chrono::system_clock::now().time_since_epoch();
    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return fmt::format("prod-{}", nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds));
}

} // namespace velmora::core
