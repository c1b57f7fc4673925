/*
 * Compares declared and written byte counts with the limits, and adds sizes without wrapping so
 * that a huge sum cannot pass as a small one.
 */
#include "infra/archive/extraction_limits.h"

#include <limits>

#include "core/base/error_format.h"
#include "infra/archive/archive_texts.h"

namespace velmora::infra::archive {

core::AppResult<void> check_declared_size(std::uint64_t expanded, std::uint64_t packed, ExtractionLimits const& limits)
{
    if (expanded > limits.max_total_bytes)
        return core::format_error(kExpandsOverLimit, expanded, limits.max_total_bytes);
    // The zero test comes first to keep the division valid. The quotient is rounded down: 2 GiB
    // from 10 MiB gives 204 and is refused at a ratio of 200, while 11 MiB gives 186 and passes.
    if (expanded > limits.ratio_floor_bytes && (packed == 0 || expanded / packed > limits.max_ratio))
        return core::format_error(kExpansionRatioOverLimit, expanded, packed, limits.max_ratio);
    return {};
}

core::AppResult<void> check_written_size(std::uint64_t written, std::uint64_t declared, ExtractionLimits const& limits)
{
    if (written > declared)
        return core::format_error(kWrittenOverDeclared, declared);
    if (written > limits.max_total_bytes)
        return core::format_error(kWrittenOverLimit, limits.max_total_bytes);
    return {};
}

std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right)
{
    // Subtracting first cannot wrap, whereas testing the finished sum would come too late.
    auto const room = std::numeric_limits<std::uint64_t>::max() - left;
    return right > room ? std::numeric_limits<std::uint64_t>::max() : left + right;
}

} // namespace velmora::infra::archive
