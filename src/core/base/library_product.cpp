/*
 * Builds a product id from one wall-clock reading; the cast to unsigned comes after the sign
 * check, so a negative count cannot wrap.
 */
#include "core/base/library_product.h"

#include <chrono>

#include <fmt/format.h>

namespace velmora::core {

std::string new_library_product_id()
{
    auto const elapsed = std::chrono::system_clock::now().time_since_epoch();
    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return fmt::format("prod-{}", nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds));
}

} // namespace velmora::core
