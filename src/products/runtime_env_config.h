#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/config/app_config.h"
#include "infra/json/strict_json.h"

// The cloud-served settings of the local runtime: named entries with a scope,
// some read as switches or addresses, all of them environment variables.
namespace velmora::products {

struct RuntimeEnvConfigEntry {
    std::string scope_type;
    std::string scope_ref;
    std::string env_key;
    std::string value_template;
    bool enabled = false;
    std::uint64_t updated_at = 0;

    [[nodiscard]] static core::AppResult<RuntimeEnvConfigEntry> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(RuntimeEnvConfigEntry const&) const = default;
};

// The cloud's reply: a JSON array of complete entries, or nothing.
[[nodiscard]] core::AppResult<std::vector<RuntimeEnvConfigEntry>> read_runtime_env_configs(std::string_view text);
nlohmann::ordered_json runtime_env_configs_to_json(std::span<RuntimeEnvConfigEntry const> entries);

// Replaces every "${runtimeRoot}", then every "${dataRoot}", by the resolved
// folders of `runtime`. Nothing is trimmed.
std::string expand_runtime_env_value(std::string_view value_template, infra::config::RuntimeConfig const& runtime);

// Every enabled entry's key to its expanded value; the last entry of a key wins.
std::map<std::string, std::string> runtime_env_map_from_configs(
    std::span<RuntimeEnvConfigEntry const> entries, infra::config::RuntimeConfig const& runtime);

// True when an enabled global runtime-bundle entry switches the setup guide off.
bool setup_skip_guide_enabled_in(std::span<RuntimeEnvConfigEntry const> entries);

// This platform's bundle address, else the general one; blank values are passed over.
std::optional<std::string> bundle_download_url_in(
    std::span<RuntimeEnvConfigEntry const> entries, infra::config::RuntimeConfig const& runtime);

} // namespace velmora::products
