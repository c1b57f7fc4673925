/*
 * Drives the runtime setup and status commands by name through a dispatcher, with a fake cloud
 * answering the HTTP calls. A test first puts data into the cloud through its control endpoints,
 * then issues commands and compares their JSON with the settings, files and manager state behind
 * them. The fixture builds cloud, app and dispatcher in that order, because the app needs the
 * cloud's address and the dispatcher needs the app's state. The last test bypasses the dispatcher
 * and calls the startup step itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/command_registry.h"
#include "core/runtime/runtime_startup.h"
#include "infra/db/settings_repository.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::api {
namespace {

using namespace std::chrono_literals;
using velmora::testing::AppFixture;
using velmora::testing::call_command;
using velmora::testing::CloudFake;
using velmora::testing::read_file;

class RuntimeSetupCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the app is built, so that code reading the environment during construction
        // sees it.
        m_env.set("VITE_APP_I18N_ENABLED", "1");
        // No bundle address until the test serves one.
        m_cloud.control(infra::http::HttpMethod::Put, "/__control/products/runtime-env-configs", nlohmann::json::array());
        m_app = std::make_unique<AppFixture>(m_cloud.api_base_url());
        m_dispatcher = std::make_unique<Dispatcher>(
            m_app->state(), std::make_shared<CommandExecutors>(2, 4), build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    }

    // Sends a list with one enabled entry. Its value comes back as `downloadUrl` in the setup
    // state and is where the download fetches from, so call this before starting a download.
    void serve_bundle_address(std::string const& url) const
    {
        m_cloud.control(infra::http::HttpMethod::Put, "/__control/products/runtime-env-configs",
            nlohmann::json::array({{{"scopeType", "global"}, {"scopeRef", "runtime_bundle"}, {"envKey", "RUNTIME_BUNDLE_DOWNLOAD_URL"},
                {"valueTemplate", url}, {"enabled", true}, {"updatedAt", 1}}}));
    }
    // For commands expected to succeed. A failure is recorded and yields null JSON, so the test
    // goes on. The answer is dumped and parsed again, so comparisons see what the JSON text
    // carries.
    nlohmann::json call(std::string_view name)
    {
        auto answer = call_command(*m_dispatcher, name);
        EXPECT_TRUE(answer) << name << ": " << answer.error();
        return answer ? nlohmann::json::parse(answer->dump()) : nlohmann::json();
    }

    // Members are destroyed in reverse order: the dispatcher goes before the app whose state it
    // was given, and the app before the cloud it talks to.
    velmora::testing::ScopedEnv m_env;
    CloudFake m_cloud;
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

TEST_F(RuntimeSetupCommands, DownloadFromTheCloudAddressInstallsTheRuntime)
{
    EXPECT_EQ(call("get_runtime_bundle_download_progress"),
        nlohmann::json({{"phase", "idle"}, {"percent", nullptr}, {"message", ""}, {"error", nullptr}}));
    // Uses `call_command` directly, since `call` would record the expected refusal as a test
    // failure.
    auto missing = call_command(*m_dispatcher, "start_runtime_bundle_download");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "app_state_runtime_download_url_missing");

    velmora::testing::TempDir bundles;
    auto const bundle = velmora::testing::build_fake_runtime_bundle(bundles.path());
    // The archive is uploaded under the control path but downloaded from the public path built
    // below.
    m_cloud.control_raw(
        infra::http::HttpMethod::Put, "/__control/runtime-bundles/bundle.7z", read_file(bundle.archive("7z")), "application/octet-stream");
    auto const url = m_cloud.url("/downloads/runtime/plain/bundle.7z");
    serve_bundle_address(url);
    // Starts from "skipped", so the check after the start shows that starting a download clears
    // the flag.
    ASSERT_TRUE(m_app->state().settings_repository().set_string_setting(infra::db::kSettingRuntimeSetupSkipped, "1"));

    EXPECT_EQ(call("start_runtime_bundle_download"), nlohmann::json(nullptr));
    EXPECT_FALSE(*m_app->state().settings_repository().get_runtime_setup_skipped());
    // The start command answers null without reporting the outcome, so completion is polled for up
    // to 60 seconds.
    ASSERT_TRUE(velmora::testing::wait_until([&] { return call("get_runtime_bundle_download_progress")["phase"] == "completed"; }, 60s));
    EXPECT_EQ(call("get_runtime_bundle_download_progress"),
        nlohmann::json({{"phase", "completed"}, {"percent", 100.0}, {"message", "completed"}, {"error", nullptr}}));

    auto const state = call("get_runtime_setup_state");
    EXPECT_EQ(state["installed"], true);
    EXPECT_EQ(state["needsPrompt"], false);
    EXPECT_EQ(state["downloadUrl"], url);
    EXPECT_EQ(state["platform"], "linux-x86_64");
    EXPECT_EQ(state["ffmpegReady"], true);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_app->folder() / "runtime" / "comfyui" / "main.py"));
    // The staging folder must be gone once the install has completed.
    EXPECT_FALSE(std::filesystem::exists(m_app->folder() / ".local" / "runtime-bundle-staging"));
}

} // namespace
} // namespace velmora::api

namespace velmora::api {
namespace {

TEST_F(RuntimeSetupCommands, SkippingWithoutARuntimeSuppressesTheEngine)
{
    auto const skipped = call_command(*m_dispatcher, "set_runtime_setup_skipped", R"({"skipped": true})");
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ((*skipped)["skipped"], true);
    EXPECT_EQ((*skipped)["needsPrompt"], false);
    EXPECT_TRUE(*m_app->state().settings_repository().get_runtime_setup_skipped());

    auto const status = call("get_runtime_status");
    EXPECT_EQ(status["state"], "skipped");
    EXPECT_EQ(status["bootstrapStep"], "not_installed");
    EXPECT_EQ(status["message"], "未安装本地 AI 引擎，可从顶栏下载安装");
    // A retry does not override the skip: the state stays "skipped".
    EXPECT_EQ(call("retry_runtime_start")["state"], "skipped");
    EXPECT_EQ(call("get_runtime_logs")["stdoutTail"], "日志文件尚未生成。");
    auto const events = call("get_runtime_events");
    // Guards `back()`, which is undefined on an empty array.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["message"], "runtime_state=skipped bootstrap_step=not_installed message=未安装本地 AI 引擎，可从顶栏下载安装");

    // Withdrawing the skip must also lift the suppression held by the runtime manager, not just
    // the stored setting.
    auto const resumed = call_command(*m_dispatcher, "set_runtime_setup_skipped", R"({"skipped": false})");
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ((*resumed)["skipped"], false);
    EXPECT_FALSE(m_app->state().runtime_manager().autostart_suppressed());
}

} // namespace
} // namespace velmora::api

namespace velmora::api {
namespace {

TEST_F(RuntimeSetupCommands, CloudEnvironmentWithPackageOverridesBecomesTheLaunchEnvironment)
{
    auto entry = [](std::string key, std::string value, bool enabled) {
        return nlohmann::json {{"scopeType", "global"}, {"scopeRef", "comfyui"}, {"envKey", std::move(key)},
            {"valueTemplate", std::move(value)}, {"enabled", enabled}, {"updatedAt", 1}};
    };
    // The entries cover one case apiece: a placeholder to expand, a duplicate key where the later
    // value wins, a disabled entry to drop, and a key that a package also sets.
    m_cloud.control(infra::http::HttpMethod::Put, "/__control/products/runtime-env-configs",
        nlohmann::json::array({entry("HF_HOME", "${dataRoot}/hf", true), entry("TWICE", "first", true), entry("TWICE", "second", true),
            entry("OFF", "x", false), entry("HF_HUB_OFFLINE", "0", true)}));
    auto& state = m_app->state();
    // The sync comes first because the package overrides are read from the synced product
    // packages.
    ASSERT_TRUE(state.product_manager().sync_catalog_from_cloud(std::nullopt));
    ASSERT_TRUE(core::runtime_startup::apply_runtime_env_from_cloud(
        state.settings_repository(), state.product_manager(), state.runtime_manager(), state.config()));
    // The demo catalog's package sets HF_HUB_OFFLINE to 1: packages win.
    auto expected = state.product_manager().runtime_env_overrides_from_product_packages(state.config().runtime).value();
    // Confirms the conflict exists: the cloud entry says 0 and the package says 1.
    ASSERT_EQ(expected.at("HF_HUB_OFFLINE"), "1");
    // `try_emplace` leaves existing keys alone, giving packages the same precedence here.
    // Comparing whole maps also proves that OFF is absent.
    expected.try_emplace("HF_HOME", (m_app->folder() / "data" / "hf").string());
    expected.try_emplace("TWICE", "second");
    EXPECT_EQ(state.runtime_manager().env_overrides(), expected);
}

} // namespace
} // namespace velmora::api
