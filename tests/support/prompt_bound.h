#pragma once

#include <chrono>

namespace velmora::testing {

// The upper bound on work that should end at once (a stop, a kill, a
// time-out of a second), generous for a loaded two-core machine. It only
// tells such work from a wait that runs into a limit several times longer,
// which each test using it sets up.
inline constexpr auto kPromptBound = std::chrono::seconds(30);

} // namespace velmora::testing
