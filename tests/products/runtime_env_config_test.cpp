/*
 * Checks how runtime environment entries are read from JSON and turned into settings: the setup
 * guide switch, the bundle download address and a map of variables. Reading is strict and reports
 * a position, while the functions that use the entries skip what does not apply. They resolve
 * duplicate keys differently: the first usable address wins, but the last variable does.
 */
#include "products/runtime_env_config.h"

#include <gtest/gtest.h>

#include "infra/config/app_paths.h"

using namespace velmora::products;
using velmora::infra::config::RuntimeConfig;

namespace {

// Builds a global entry that is enabled and belongs to runtime_bundle unless told otherwise. The
// fixed update time of 1 plays no part in these tests.
RuntimeEnvConfigEntry entry(std::string key, std::string value, bool enabled = true, std::string scope_ref = "runtime_bundle")
{
    return {"global", std::move(scope_ref), std::move(key), std::move(value), enabled, 1};
}

// Sets only the two roots that the placeholders refer to; the other settings keep their defaults.
RuntimeConfig runtime_at(std::string runtime_root, std::string data_root)
{
    RuntimeConfig runtime;
    runtime.runtime_root = std::move(runtime_root);
    runtime.data_root = std::move(data_root);
    return runtime;
}

} // namespace

TEST(RuntimeEnvConfig, reads_complete_entries_only)
{
    // The unknown field note is accepted and ignored, and it is gone again when the entry is
    // written back.
    auto entries = read_runtime_env_configs(
        R"([{"scopeType":"global","scopeRef":"r","envKey":"K","valueTemplate":"v","enabled":true,"updatedAt":7,"note":"x"}])");
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    EXPECT_EQ(*entries, (std::vector<RuntimeEnvConfigEntry> {{"global", "r", "K", "v", true, 7}}));
    EXPECT_EQ(velmora::infra::json::write_json(*entries).dump(),
        R"([{"scopeType":"global","scopeRef":"r","envKey":"K","valueTemplate":"v","enabled":true,"updatedAt":7}])");

    struct Case {
        std::string text;
        std::string message;
    };
    // All five fields and the update time are required, a repeated field is an error, and null
    // does not pass for text.
    std::vector<Case> const cases {
        {R"([{"scopeType":"global","scopeRef":"r","envKey":"K","valueTemplate":"v","enabled":true}])", "missing field `updatedAt`"},
        {R"([{"scopeType":"g","scopeType":"g"}])", "duplicate field `scopeType`"},
        {R"([1])", "invalid type: integer `1`, expected struct RuntimeEnvConfigEntry"},
        {R"({"entries":[]})", "invalid type: map, expected a sequence"},
        {R"([{"scopeType":"global","scopeRef":"r","envKey":"K","valueTemplate":null,"enabled":true,"updatedAt":1}])",
            "invalid type: null, expected a string"},
    };
    for (auto const& c : cases) {
        auto failed = read_runtime_env_configs(c.text);
        ASSERT_FALSE(failed.has_value()) << c.text;
        EXPECT_TRUE(failed.error().message.starts_with(c.message + " at line 1")) << failed.error().message;
    }
}

TEST(RuntimeEnvConfig, setup_guide_switch_reads_only_enabled_exact_entries)
{
    struct Case {
        std::vector<RuntimeEnvConfigEntry> entries;
        bool skipped;
    };
    // Blanks around the value and letter case do not matter, but only whole words count: yes, on
    // and true switch it, while y, 2 and enabled do not. The scope reference, in contrast, must
    // match in case. In the last row an earlier no does not hold back a later true.
    std::vector<Case> const cases {
        {{}, false},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", " Yes ")}, true},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "ON")}, true},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "2")}, false},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "y")}, false},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "enabled")}, false},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "1", false)}, false},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "1", true, "Runtime_Bundle")}, false},
        {{entry("RUNTIME_SETUP_SKIP_GUIDE", "no"), entry("RUNTIME_SETUP_SKIP_GUIDE", "true")}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(setup_skip_guide_enabled_in(cases[i].entries), cases[i].skipped) << "case " << i;
}

TEST(RuntimeEnvConfig, bundle_url_prefers_this_platform_and_skips_blank_values)
{
    auto const runtime = runtime_at("/opt/rt", "/var/data");
    struct Case {
        std::vector<RuntimeEnvConfigEntry> entries;
        std::optional<std::string> url;
    };
    // The platform's own key beats the general one wherever it stands in the list. A blank value
    // counts as missing, so the general key is used instead, and a key for another platform is
    // never a substitute. With equal keys the first enabled entry wins.
    std::vector<Case> const cases {
        {{}, std::nullopt},
        {{entry("RUNTIME_BUNDLE_DOWNLOAD_URL", "https://g/b.7z"), entry("RUNTIME_BUNDLE_DOWNLOAD_URL_LINUX_X64", " https://l/b.7z ")},
            "https://l/b.7z"},
        {{entry("RUNTIME_BUNDLE_DOWNLOAD_URL_LINUX_X64", "  "), entry("RUNTIME_BUNDLE_DOWNLOAD_URL", "https://g/b.7z")}, "https://g/b.7z"},
        {{entry("RUNTIME_BUNDLE_DOWNLOAD_URL_MACOS_X64", "https://m/b.7z")}, std::nullopt},
        {{entry("RUNTIME_BUNDLE_DOWNLOAD_URL", "https://first"), entry("RUNTIME_BUNDLE_DOWNLOAD_URL", "https://second")}, "https://first"},
        {{entry("RUNTIME_BUNDLE_DOWNLOAD_URL", "https://off", false), entry("RUNTIME_BUNDLE_DOWNLOAD_URL", "file://${dataRoot}/b.7z")},
            "file:///var/data/b.7z"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(bundle_download_url_in(cases[i].entries, runtime), cases[i].url) << "case " << i;
}

TEST(RuntimeEnvConfig, environment_map_expands_every_placeholder_and_last_entry_wins)
{
    auto const runtime = runtime_at(".local/runtime", "/var/data");
    auto const runtime_root = velmora::infra::config::resolve_app_relative_path(".local/runtime").string();
    // Both occurrences of the runtime root are replaced and the outer blanks stay. The double
    // slash comes from the literal slash followed by a data root that starts with one itself.
    EXPECT_EQ(expand_runtime_env_value(" ${runtimeRoot}:${runtimeRoot}/${dataRoot} ", runtime),
        " " + runtime_root + ":" + runtime_root + "//var/data ");

    // The two entries for B have different scope references, yet both take part: the map is not
    // limited to runtime_bundle. The disabled C leaves no key behind, not even an empty one.
    std::vector<RuntimeEnvConfigEntry> const entries {
        entry("B", "first", true, "comfyui"), entry("A", "${dataRoot}/a"), entry("B", "second", true, "other"), entry("C", "off", false)};
    EXPECT_EQ(runtime_env_map_from_configs(entries, runtime), (std::map<std::string, std::string> {{"A", "/var/data/a"}, {"B", "second"}}));
}
