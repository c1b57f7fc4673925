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

// Whether parsed values remember where they stood. Values without positions
// are decoded with messages that name no line and column, as values built in
// memory are.
enum class SourcePositions { Keep, Drop };

// Strict RFC 8259: one value, blanks around it only (space, tab, CR, LF),
// nesting up to 127 levels. Errors read "{problem} at line {l} column {c}".
core::AppResult<Value> parse(std::string_view text, SourcePositions positions = SourcePositions::Keep);

enum class ParseOutcome { Parsed, NotJson, TooDeep };

// `parse` for outside text that may be no JSON at all, telling text nested
// too deep from other failures. `out` is set only when the text parsed.
ParseOutcome parse_within_limit(std::string_view text, Value& out, SourcePositions positions);

// nlohmann's lenient parser under the same nesting limit, refused as it is
// met: for outside text that is handed on as nlohmann JSON. `out` is set only
// when the text parsed.
ParseOutcome parse_nlohmann_within_limit(std::string_view text, nlohmann::json& out);

} // namespace velmora::infra::json
