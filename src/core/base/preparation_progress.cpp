/*
 * Converts preparation phases to and from their texts and derives run ids from the wall clock.
 * Both phase directions share one table, indexed by the enum's value.
 */
#include "core/base/preparation_progress.h"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "core/base/error_format.h"

namespace velmora::core::preparation {

namespace {

// Order must match PreparationPhase, since the position is the enum value: CustomNodes is 4 and
// "custom_nodes" sits at index 4.
constexpr std::array<std::string_view, 9> kPhaseTexts {
    "idle", "workflow", "python_packages", "models", "custom_nodes", "restart_runtime", "completed", "canceled", "failed"};

} // namespace

std::string_view phase_text(PreparationPhase phase) { return kPhaseTexts[static_cast<std::size_t>(phase)]; }

AppResult<PreparationPhase> parse_phase(std::string_view text)
{
    for (std::size_t index = 0; index < kPhaseTexts.size(); ++index) {
        if (kPhaseTexts[index] == text)
            return static_cast<PreparationPhase>(index);
    }
    return format_error(kUnknownPhase, text);
}

std::uint64_t preparation_now_ms()
{
    auto const elapsed = std::chrono::system_clock::now().time_since_epoch();
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return milliseconds < 0 ? 0 : static_cast<std::uint64_t>(milliseconds);
}

std::string new_preparation_run_id(std::string_view product_type)
{
    std::string type(product_type);
    // A type "a.b" at 5 ms gives "prep-a-b-5".
    std::ranges::replace(type, '.', '-');
    return fmt::format("prep-{}-{}", type, preparation_now_ms());
}

} // namespace velmora::core::preparation
