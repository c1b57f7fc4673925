/*
 * Decodes a list of setting entries and derives three things from it: an environment map, the
 * setup-guide switch and a bundle address. The map and the address expand the folder placeholders
 * in an entry's template, while the switch looks at the raw text. The map accepts enabled entries
 * of any scope; the other two accept just those of the global runtime-bundle scope.
 */
#include "products/runtime_env_config.h"

#include <algorithm>

#include "core/base/text.h"
#include "infra/config/app_paths.h"
#include "products/product_texts.h"
#include "products/record_json.h"

namespace velmora::products {

namespace json = infra::json;

namespace {

// The search resumes behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. The placeholder must not be empty: an empty one is found at each position
// and the loop would not end.
void replace_all(std::string& text, std::string_view placeholder, std::string_view replacement)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + replacement.size()))
        text.replace(at, placeholder.size(), replacement);
}

bool is_runtime_bundle_entry(RuntimeEnvConfigEntry const& entry, std::string_view env_key)
{
    return entry.enabled && entry.scope_type == kScopeGlobal && entry.scope_ref == kScopeRuntimeBundle && entry.env_key == env_key;
}

} // namespace

core::AppResult<std::vector<RuntimeEnvConfigEntry>> read_runtime_env_configs(std::string_view text)
{
    return json::decode_text(text, json::list_of(json::read_record<RuntimeEnvConfigEntry>));
}

std::string expand_runtime_env_value(std::string_view value_template, infra::config::RuntimeConfig const& runtime)
{
    std::string value(value_template);
    replace_all(value, kRuntimeRootPlaceholder, infra::config::resolve_app_relative_path(runtime.runtime_root).string());
    replace_all(value, kDataRootPlaceholder, infra::config::resolve_app_relative_path(runtime.data_root).string());
    return value;
}

std::map<std::string, std::string> runtime_env_map_from_configs(
    std::span<RuntimeEnvConfigEntry const> entries, infra::config::RuntimeConfig const& runtime)
{
    std::map<std::string, std::string> environment;
    for (auto const& entry : entries) {
        // A disabled entry is passed over and does not clear its key: an earlier enabled entry
        // with the same key keeps its value.
        if (entry.enabled)
            environment.insert_or_assign(entry.env_key, expand_runtime_env_value(entry.value_template, runtime));
    }
    return environment;
}

bool setup_skip_guide_enabled_in(std::span<RuntimeEnvConfigEntry const> entries)
{
    return std::ranges::any_of(entries, [](RuntimeEnvConfigEntry const& entry) {
        if (!is_runtime_bundle_entry(entry, kEnvSetupSkipGuide))
            return false;
        // Outer blanks and ASCII case do not count, so " TRUE " is looked up as "true".
        auto const value = core::ascii_lowercase(core::trim_unicode(entry.value_template));
        return std::ranges::find(kSwitchOnValues, value) != std::end(kSwitchOnValues);
    });
}

std::optional<std::string> bundle_download_url_in(
    std::span<RuntimeEnvConfigEntry const> entries, infra::config::RuntimeConfig const& runtime)
{
    // Key order outranks list order: a general entry that stands first in the list is still tried
    // after all the platform entries.
    for (auto key : {kEnvBundleUrlPlatform, kEnvBundleUrlGeneral}) {
        for (auto const& entry : entries) {
            if (!is_runtime_bundle_entry(entry, key))
                continue;
            // Expanded before trimming, so blankness is judged on the final text.
            auto const expanded = expand_runtime_env_value(entry.value_template, runtime);
            auto const url = core::trim_unicode(expanded);
            if (!url.empty())
                return std::string(url);
        }
    }
    return std::nullopt;
}

} // namespace velmora::products
