#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.h"
#include "infra/json/json_value.h"

namespace velmora::infra::json {

// Outside JSON may nest containers this deep, less one: the container opened
// at this depth is refused with `kRecursionLimitExceeded`.
inline constexpr std::size_t kNestingLimit = 128;
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

// Strict RFC 8259: one value, blanks around it only (space, tab, CR, LF),
// nesting up to 127 levels. Errors read "{problem} at line {l} column {c}".
core::AppResult<Value> parse(std::string_view text);

enum class NlohmannParse { Parsed, NotJson, TooDeep };

// nlohmann's lenient parser under the same nesting limit, refused as it is
// met: for outside text that is handed on as nlohmann JSON. `out` is set only
// when the text parsed.
NlohmannParse parse_nlohmann_within_limit(std::string_view text, nlohmann::json& out);

} // namespace velmora::infra::json
