#pragma once

#include <cstdint>

#include "core/base/error.h"

// How far an archive may expand: checked on the sizes its entries declare
// before anything is written, then on the bytes actually written, since
// declared sizes can lie.
namespace velmora::infra::archive {

inline constexpr std::uint64_t kGibibyte = std::uint64_t {1} << 30;

struct ExtractionLimits {
    // The bytes all entries together may expand to.
    std::uint64_t max_total_bytes;
    // Expanded bytes per packed byte allowed once an archive expands past
    // `ratio_floor_bytes`.
    std::uint64_t max_ratio = 200;
    std::uint64_t ratio_floor_bytes = kGibibyte;
};

// The runtime bundle: an interpreter with its packages and ComfyUI.
inline constexpr ExtractionLimits kBundleLimits {32 * kGibibyte};
// A custom node: code, now and then with weights of its own.
inline constexpr ExtractionLimits kCustomNodeLimits {4 * kGibibyte};
// A workflow: workspace.json and the few files beside it.
inline constexpr ExtractionLimits kWorkflowLimits {1 * kGibibyte};

// `expanded` is the sum of the entries' declared sizes, `packed` the
// archive's own size.
[[nodiscard]] core::AppResult<void> check_declared_size(std::uint64_t expanded, std::uint64_t packed, ExtractionLimits const& limits);
// `written` counts the bytes extraction has written so far, `declared` is
// the sum that passed check_declared_size: staying within it keeps the
// archive within the ratio too.
[[nodiscard]] core::AppResult<void> check_written_size(std::uint64_t written, std::uint64_t declared, ExtractionLimits const& limits);

// Adds without wrapping: a sum that would pass the largest value stays there.
std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right);

} // namespace velmora::infra::archive
