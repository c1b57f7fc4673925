#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"
#include "infra/json/json_value.h"

namespace velmora::infra::json {

// Outside JSON may nest containers this deep, less one: the container opened
// at this depth is refused with `kRecursionLimitExceeded`.
inline constexpr std::size_t kNestingLimit = 128;
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

// Strict RFC 8259: one value, blanks around it only (space, tab, CR, LF),
// nesting up to 127 levels. Errors read "{problem} at line {l} column {c}".
core::AppResult<Value> parse(std::string_view text);

} // namespace velmora::infra::json
