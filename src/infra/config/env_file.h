#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace velmora::infra::config {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
using EnvApply = std::function<void(std::string const& key, std::string const& value)>;

// Parses environment-file text: `KEY=value` lines, optional `export `, `#`
// comments, single-quoted (literal) and double-quoted (escapes, `${VAR}`)
// values, unquoted values with `$VAR` substitution. `apply` runs for each
// variable in order; parsing stops at the first malformed line and returns its
// error after the earlier lines were applied. Substitutions ask `lookup`.
core::AppResult<void> parse_env_text(std::string_view text, EnvApply const& apply, EnvLookup const& lookup);

enum class Override { No, Yes };

// Loads the development tree's .env, or, for an installed build, the packaged
// app.env and then the per-user .env (the latter overriding).
void load_dotenv_files();
// Sets the file's variables in the process environment; a missing file is
// skipped, an unreadable or malformed one only warns.
void load_env_file(std::filesystem::path const& path, Override override_existing);

} // namespace velmora::infra::config
