/*
 * Checks how the application configuration is put together from built-in defaults, an
 * app_config.json file and environment variables. The fixture clears the variables, writes the
 * JSON text into a temporary folder and loads it by way of the path of a database in that folder,
 * so a test states only the text it cares about. Tables of cases then pin the exact error texts,
 * the move away from port 8188 and which source wins for which setting. The last test covers a
 * static switch that needs no loaded configuration and depends on two further variables.
 */
#include "infra/config/app_config.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "infra/pip_mirror.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace velmora::infra::config;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;

namespace {

// Runs with none of the configuration variables set.
class AppConfigTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this runs before each body. A COMFYUI_PORT
    // left in the shell that starts the tests would otherwise change the expected ports and URLs.
    AppConfigTest()
    {
        for (auto name : {"COMFYUI_PORT", "COMFYUI_BASE_URL", "CLOUD_API_BASE_URL", "WEBSITE_BASE_URL"})
            m_env.unset(name);
    }

    // The loader is given the path of app.db, which is not created here, and looks for
    // app_config.json in the same folder. The text must therefore be written before the load, and
    // a later call in the same test works on its own text.
    velmora::core::AppResult<AppConfig> load_text(std::string const& text)
    {
        write_file(m_root / ".local/app_config.json", text);
        return AppConfig::load_for_database_path(m_root / ".local/app.db");
    }

    // For texts that must load. A method that returns a value cannot use ASSERT, so a failed load
    // is reported with its message and the test goes on with a default AppConfig.
    AppConfig load_ok(std::string const& text)
    {
        auto config = load_text(text);
        EXPECT_TRUE(config.has_value()) << config.error().message;
        return config.value_or(AppConfig {});
    }

    ScopedEnv m_env;
    TempDir m_root;
};

} // namespace

TEST_F(AppConfigTest, defaults_without_file_or_environment)
{
    // No app_config.json has been written at this point: a missing file means defaults, not an
    // error.
    auto config = AppConfig::load_for_database_path(m_root / ".local/app.db");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->comfyui_base_url, "http://127.0.0.1:18188");
    EXPECT_EQ(config->runtime.comfyui_port, 18188);
    EXPECT_EQ(config->cloud_api_base_url, "http://127.0.0.1:3001/api");
    EXPECT_EQ(config->website_base_url, "");
    EXPECT_EQ(config->scheduler.max_concurrency, 5u);
    EXPECT_EQ(config->runtime.runtime_root, ".local/runtime");
    EXPECT_EQ(config->runtime.comfyui_version, "0.17.0");
    EXPECT_EQ(config->installer.download_temp_extension, "part");
    EXPECT_EQ(config->comfyui_timeout_ms, 600000u);
    // An empty object must give the same result as no file. Comparing whole configurations also
    // covers the fields not listed above.
    EXPECT_EQ(load_ok("{}"), *config);
}

TEST_F(AppConfigTest, file_values_and_unknown_keys)
{
    // The key "extra" appears twice and is still accepted, because it is unknown; a repeated known
    // key is an error, as the next test shows.
    auto config = load_ok(R"({"comfyui_poll_interval_ms": 10, "extra": {"a": [1, 1]}, "extra": 2,
        "runtime": {"env_name": "e", "python_path": null, "comfyui_version": null, "unknown": true},
        "installer": {"pip_trusted_hosts": ["a", "b"]}})");
    EXPECT_EQ(config.comfyui_poll_interval_ms, 10u);
    EXPECT_EQ(config.runtime.env_name, "e");
    // An explicit null empties the optional, while an absent key keeps its default:
    // comfyui_version loses "0.17.0" here, and startup_retry_attempts stays at 3.
    EXPECT_FALSE(config.runtime.comfyui_version.has_value());
    EXPECT_EQ(config.runtime.startup_retry_attempts, 3u);
    EXPECT_EQ(config.installer.pip_trusted_hosts, (std::vector<std::string> {"a", "b"}));
}

TEST_F(AppConfigTest, parse_errors_name_the_problem_with_line_and_column)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // The column counts from 1 and names the last character taken in. In the 70000 case the number
    // fills columns 30 to 34, so 34 is reported; for "x" it is the closing quote at 32. A missing
    // field is noticed only at the closing brace of its object, here column 16.
    Case const cases[] = {
        {"", "failed to parse app config: EOF while parsing a value at line 1 column 0"},
        {R"({"scheduler": {}})", "failed to parse app config: missing field `max_concurrency` at line 1 column 16"},
        {"{\"comfyui_timeout_ms\": 1,\n \"comfyui_timeout_ms\": 2}",
            "failed to parse app config: duplicate field `comfyui_timeout_ms` at line 2 column 21"},
        {R"({"runtime": {"comfyui_port": 70000}})",
            "failed to parse app config: invalid value: integer `70000`, expected u16 at line 1 column 34"},
        {R"({"runtime": {"comfyui_port": "x"}})",
            "failed to parse app config: invalid type: string \"x\", expected u16 at line 1 column 32"},
        {R"({"comfyui_timeout_ms": -1})", "failed to parse app config: invalid value: integer `-1`, expected u64 at line 1 column 25"},
    };
    for (auto const& c : cases) {
        auto config = load_text(c.text);
        // Stops the test at once, since the next line reads an error that a successful load does
        // not have.
        ASSERT_FALSE(config.has_value()) << c.text;
        EXPECT_EQ(config.error().message, c.expected) << c.text;
    }
}

TEST_F(AppConfigTest, unreadable_file_and_missing_folder)
{
    // A folder with the name of the file exists but cannot be read as one. That separates a failed
    // read from a missing file, which would quietly give defaults.
    std::filesystem::create_directories(m_root / ".local/app_config.json");
    auto config = AppConfig::load_for_database_path(m_root / ".local/app.db");
    ASSERT_FALSE(config.has_value());
    EXPECT_TRUE(config.error().message.starts_with("failed to read app config: ")) << config.error().message;

    // A bare file name has an empty parent path, so there is no folder in which to look for the
    // configuration.
    auto no_parent = AppConfig::load_for_database_path("app.db");
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().message, "failed to resolve config directory");

    // The byte 0xFF does not occur in UTF-8. The text is refused as a read failure, before the
    // JSON parser could report a line and column.
    write_file(m_root / "bad/app_config.json", "{\"comfyui_base_url\": \"\xff\"}");
    auto invalid = AppConfig::load_for_database_path(m_root / "bad/app.db");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().message.starts_with("failed to read app config: "));
}

TEST_F(AppConfigTest, old_default_port_is_moved)
{
    struct Case {
        std::string text;
        std::uint16_t port;
        std::string url;
    };
    Case const cases[] = {
        {R"({"runtime": {"comfyui_port": 8188, "comfyui_host": " 10.0.0.2 "}, "comfyui_base_url": "HTTP://LOCALHOST:8188"})", 18188,
            "http://10.0.0.2:18188"},
        {R"({"runtime": {"comfyui_port": 8188}, "comfyui_base_url": "http://127.0.0.1:8188"})", 18188, "http://127.0.0.1:18188"},
        {R"({"runtime": {"comfyui_port": 8188}, "comfyui_base_url": "http://127.0.0.1:8188/"})", 8188, "http://127.0.0.1:8188/"},
        {R"({"runtime": {"comfyui_port": 8188}, "comfyui_base_url": "http://example:8188"})", 8188, "http://example:8188"},
        {R"({"runtime": {"comfyui_port": 9999}})", 9999, "http://127.0.0.1:18188"},
    };
    for (auto const& c : cases) {
        auto config = load_ok(c.text);
        EXPECT_EQ(config.runtime.comfyui_port, c.port) << c.text;
        EXPECT_EQ(config.comfyui_base_url, c.url) << c.text;
    }
}

TEST_F(AppConfigTest, environment_precedence)
{
    // The first three fields are the variables, where nullopt stands for one that is not set; the
    // last three are the values expected after the load.
    struct Case {
        std::optional<std::string> port_env;
        std::optional<std::string> url_env;
        std::optional<std::string> cloud_env;
        std::string file;
        std::uint16_t port;
        std::string url;
        std::string cloud;
    };
    std::string const file_with_url = R"({"comfyui_base_url": "http://file:1", "runtime": {"comfyui_host": "h", "comfyui_port": 7000}})";
    Case const cases[] = {
        {" 9000 ", std::nullopt, std::nullopt, "{}", 9000, "http://127.0.0.1:9000", "http://127.0.0.1:3001/api"},
        {"+9000", std::nullopt, std::nullopt, file_with_url, 9000, "http://h:9000", "http://127.0.0.1:3001/api"},
        {"-1", std::nullopt, std::nullopt, file_with_url, 7000, "http://file:1", "http://127.0.0.1:3001/api"},
        {"65536", std::nullopt, std::nullopt, "{}", 18188, "http://127.0.0.1:18188", "http://127.0.0.1:3001/api"},
        {"90a", std::nullopt, std::nullopt, "{}", 18188, "http://127.0.0.1:18188", "http://127.0.0.1:3001/api"},
        {"9000", "  http://x:1/  ", std::nullopt, file_with_url, 9000, "http://x:1/", "http://127.0.0.1:3001/api"},
        {std::nullopt, "   ", std::nullopt, file_with_url, 7000, "http://file:1", "http://127.0.0.1:3001/api"},
        {std::nullopt, std::nullopt, "", "{}", 18188, "http://127.0.0.1:18188", ""},
        {std::nullopt, std::nullopt, " https://c ", "{}", 18188, "http://127.0.0.1:18188", " https://c "},
        {std::nullopt, std::nullopt, "https://env", R"({"cloud_api_base_url": "https://file"})", 18188, "http://127.0.0.1:18188",
            "https://file"},
    };
    for (auto const& c : cases) {
        // All three variables are passed on in each round, nullopt included, so a row does not
        // depend on the values of the row before.
        ScopedEnv env;
        env.set("COMFYUI_PORT", c.port_env);
        env.set("COMFYUI_BASE_URL", c.url_env);
        env.set("CLOUD_API_BASE_URL", c.cloud_env);
        auto config = load_ok(c.file);
        EXPECT_EQ(config.runtime.comfyui_port, c.port) << c.file << " port=" << c.port_env.value_or("-");
        EXPECT_EQ(config.comfyui_base_url, c.url) << c.file << " port=" << c.port_env.value_or("-");
        EXPECT_EQ(config.cloud_api_base_url, c.cloud);
    }
}

TEST_F(AppConfigTest, website_base_comes_from_the_environment_unless_the_file_names_one)
{
    EXPECT_EQ(load_ok("{}").website_base_url, "");
    // Changed between two loads on purpose: the second load must read the environment afresh
    // instead of reusing what the first one saw.
    m_env.set("WEBSITE_BASE_URL", "http://127.0.0.1:4000");
    EXPECT_EQ(load_ok("{}").website_base_url, "http://127.0.0.1:4000");
    EXPECT_EQ(load_ok(R"({"website_base_url": "https://site.example"})").website_base_url, "https://site.example");
}

TEST_F(AppConfigTest, built_in_mirror_values_are_cleared)
{
    using velmora::infra::pip_mirror::kBuiltinHost;
    using velmora::infra::pip_mirror::kBuiltinIndexUrl;
    // Doubled braces come out of fmt as single ones. The spaces around both placeholders show that
    // the values are trimmed before they are compared with the built-in ones.
    auto config = load_ok(
        fmt::format(R"({{"installer": {{"pip_index_url": " {} ", "pip_trusted_hosts": [" {} "]}}}})", kBuiltinIndexUrl, kBuiltinHost));
    EXPECT_FALSE(config.installer.pip_index_url.has_value());
    EXPECT_TRUE(config.installer.pip_trusted_hosts.empty());

    // With another index URL and a second host in the list, the built-in host stays too: it is not
    // filtered out entry by entry.
    auto kept = load_ok(
        fmt::format(R"({{"installer": {{"pip_index_url": "https://other/simple", "pip_trusted_hosts": ["{}", "x"]}}}})", kBuiltinHost));
    EXPECT_EQ(kept.installer.pip_index_url, "https://other/simple");
    EXPECT_EQ(kept.installer.pip_trusted_hosts.size(), 2u);
}

TEST_F(AppConfigTest, mirror_switch_follows_the_i18n_variables)
{
    struct Case {
        std::optional<std::string> vite;
        std::optional<std::string> plain;
        bool uses_mirror;
    };
    // A set VITE_APP_I18N_ENABLED decides alone: "0" there beats "1" in the plain variable, which
    // counts only when the first is absent. The result is the reverse of the switch, so an enabled
    // one, as with " TRUE ", "on" or "yes", means no mirror.
    Case const cases[] = {
        {std::nullopt, std::nullopt, true},
        {" TRUE ", std::nullopt, false},
        {"on", std::nullopt, false},
        {"0", "1", true},
        {std::nullopt, "yes", false},
        {std::nullopt, "no", true},
    };
    for (auto const& c : cases) {
        ScopedEnv env;
        // The fixture does not clear these two variables, so each row has to settle both.
        env.set("VITE_APP_I18N_ENABLED", c.vite);
        env.set("APP_I18N_ENABLED", c.plain);
        EXPECT_EQ(InstallerConfig::uses_domestic_pip_mirror(), c.uses_mirror);
    }
}
