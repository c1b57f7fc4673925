#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::products::app_version {

// The application's own version, as the build declares it.
inline constexpr std::string_view kCurrentVersion = VELMORA_APP_VERSION;

// Orders two version texts by their major, minor and patch numbers: negative
// when `left` is lower, zero when the three are equal, positive when higher.
// A pre-release ("-...") or build ("+...") part is ignored; a number that is
// missing, empty, not all digits or beyond 32 bits counts as 0.
std::int32_t compare_semver(std::string_view left, std::string_view right);

} // namespace velmora::products::app_version
