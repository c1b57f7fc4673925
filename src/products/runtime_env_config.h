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
#include "infra/json/json_record.h"

// The cloud-served settings of the local runtime: named entries with a scope,
// some read as switches or addresses, all of them environment variables.
namespace velmora::products {

using namespace infra::json::records;

struct RuntimeEnvConfigEntry {
    std::string scope_type;
    std::string scope_ref;
    std::string env_key;
    std::string value_template;
    bool enabled = false;
    std::uint64_t updated_at = 0;

    static constexpr auto kJson = json_record("RuntimeEnvConfigEntry", RecordLayout::Object,
        json_field("scopeType", &RuntimeEnvConfigEntry::scope_type, infra::json::read_string, Presence::Required),
        json_field("scopeRef", &RuntimeEnvConfigEntry::scope_ref, infra::json::read_string, Presence::Required),
        json_field("envKey", &RuntimeEnvConfigEntry::env_key, infra::json::read_string, Presence::Required),
        json_field("valueTemplate", &RuntimeEnvConfigEntry::value_template, infra::json::read_string, Presence::Required),
        json_field("enabled", &RuntimeEnvConfigEntry::enabled, infra::json::read_bool, Presence::Required),
        json_field("updatedAt", &RuntimeEnvConfigEntry::updated_at, infra::json::read_u64, Presence::Required));

    bool operator==(RuntimeEnvConfigEntry const&) const = default;
};

// The cloud's reply: a JSON array of complete entries, or nothing.
[[nodiscard]] core::AppResult<std::vector<RuntimeEnvConfigEntry>> read_runtime_env_configs(std::string_view text);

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
