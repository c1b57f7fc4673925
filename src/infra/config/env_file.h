#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmora::infra::config {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
using EnvApply = std::function<void(std::string const& key, std::string const& value)>;

// Parses environment-file text: `KEY=value` lines, optional `export `, `#`
// comments, single-quoted (literal) and double-quoted (escapes, `${VAR}`)
// values, unquoted values with `$VAR` substitution. `apply` runs for each
// variable in order; parsing stops at the first malformed line and returns its
// error after the earlier lines were applied. Substitutions ask `lookup`.
core::AppResult<void> parse_env_text(std::string_view text, EnvApply const& apply, EnvLookup const& lookup);

} // namespace velmora::infra::config
