#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/runtime/bootstrap.h"
#include "infra/runtime/versioning.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra::runtime {
namespace {

namespace fs = std::filesystem;
using bootstrap::copy_dir_contents;
using bootstrap::RuntimeBootstrapper;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using versioning::RuntimeInstallMode;

config::RuntimeConfig runtime_under(fs::path const& root) { return velmora::testing::runtime_test_config(root, 1).runtime; }

TEST(RuntimeManifest, ReadsWhatTheFormatAllows)
{
    TempDir root;
    auto const runtime = runtime_under(root.path());
    auto const path = versioning::manifest_path(runtime);
    auto none = versioning::load_manifest(runtime);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    std::string const prefix = "failed to parse runtime manifest " + path.string() + ": ";
    struct Case {
        char const* text;
        // Empty: loads.
        std::string error;
    };
    for (auto const& [text, error] : std::vector<Case> {
             {R"({"runtime_version":"0.1.0","env_name":"e","installed_at":"5","install_mode":"managed_bundle","extra":1})", ""},
             {R"({"runtime_version":"0.1.0","env_name":"e","install_mode":"managed_bundle"})", prefix + "missing field `installed_at`"},
             {R"({"runtime_version":"0.1.0","env_name":"e","installed_at":"5","install_mode":"copied"})", prefix + "unknown variant"},
             {R"({"runtime_version":"0.1.0","runtime_version":"0.1.0"})", prefix + "duplicate field `runtime_version`"},
         }) {
        write_file(path, text);
        auto loaded = versioning::load_manifest(runtime);
        if (error.empty()) {
            ASSERT_TRUE(loaded) << loaded.error().message;
            ASSERT_TRUE(loaded->has_value());
            EXPECT_EQ((*loaded)->comfyui_version, std::nullopt);
            EXPECT_EQ((*loaded)->bundle_source, std::nullopt);
            continue;
        }
        ASSERT_FALSE(loaded) << text;
        EXPECT_TRUE(loaded.error().message.starts_with(error)) << loaded.error().message;
    }

    auto manifest = versioning::RuntimeManifest::make(runtime, RuntimeInstallMode::ManagedBundle, "/bundle");
    ASSERT_TRUE(versioning::save_manifest(runtime, manifest));
    EXPECT_EQ(*versioning::load_manifest(runtime), manifest);
    EXPECT_TRUE(read_file(path).starts_with("{\n  \"runtime_version\": \"0.1.0\",\n  \"env_name\": \"comfyui-default\",\n"));
}

class Bootstrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.set("VITE_APP_I18N_ENABLED", "1");
        write_file(bundle() / "envs" / "comfyui-default" / "bin" / "python", "#!/bin/sh\n");
        write_file(bundle() / "comfyui" / "main.py", "print('v2')\n");
        write_file(bundle() / ".git" / "HEAD", "ref\n");
        write_file(bundle() / "comfyui" / "nodes" / ".DS_Store", "");
    }
    fs::path bundle() const { return m_root / "bundle"; }
    config::RuntimeConfig runtime() const
    {
        auto runtime = runtime_under(m_root.path());
        runtime.bundle_source = bundle().string();
        return runtime;
    }

    ScopedEnv m_env;
    TempDir m_root;
};

TEST_F(Bootstrap, InstallsOnceThenFindsItInstalled)
{
    auto const settings = runtime();
    write_file(settings.default_comfyui_main_path().parent_path().parent_path() / "kept.txt", "mine");
    ASSERT_TRUE(RuntimeBootstrapper(settings).ensure_runtime_ready());

    for (auto folder : {"input", "output", "logs", "cache", "models"})
        EXPECT_TRUE(fs::is_directory(m_root / "data" / folder)) << folder;
    EXPECT_EQ(read_file(settings.default_comfyui_main_path()), "print('v2')\n");
    EXPECT_EQ(read_file(m_root / "runtime" / "kept.txt"), "mine");
    EXPECT_FALSE(fs::exists(m_root / "runtime" / ".git"));
    EXPECT_FALSE(fs::exists(m_root / "runtime" / "comfyui" / "nodes" / ".DS_Store"));
    auto manifest = **versioning::load_manifest(settings);
    EXPECT_EQ(manifest.install_mode, RuntimeInstallMode::ManagedBundle);
    EXPECT_EQ(manifest.bundle_source, bundle().string());

    // Installed: a changed bundle is not copied again.
    write_file(bundle() / "comfyui" / "main.py", "print('v3')\n");
    ASSERT_TRUE(RuntimeBootstrapper(settings).ensure_runtime_ready());
    EXPECT_EQ(read_file(settings.default_comfyui_main_path()), "print('v2')\n");

    // A required version that differs by a trailing blank reinstalls.
    auto newer = settings;
    newer.required_runtime_version = "0.1.0 ";
    ASSERT_TRUE(RuntimeBootstrapper(newer).ensure_runtime_ready());
    EXPECT_EQ(read_file(settings.default_comfyui_main_path()), "print('v3')\n");
}

TEST_F(Bootstrap, StartConditionsWithoutAnInstall)
{
    auto settings = runtime();
    settings.bundle_source.reset();
    write_file(settings.default_python_path(), "");
    write_file(settings.default_comfyui_main_path(), "");
    auto no_source = RuntimeBootstrapper(settings).ensure_runtime_ready();
    ASSERT_FALSE(no_source);
    EXPECT_EQ(no_source.error().message, "managed runtime is not installed and runtime.bundle_source is not configured");

    settings.bundle_source = (m_root / "nowhere").string();
    auto missing = RuntimeBootstrapper(settings).ensure_runtime_ready();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "runtime bundle source does not exist: " + (m_root / "nowhere").string());

    write_file(versioning::manifest_path(settings), "{");
    auto corrupt = RuntimeBootstrapper(settings).ensure_runtime_ready();
    ASSERT_FALSE(corrupt);
    EXPECT_TRUE(corrupt.error().message.starts_with("failed to parse runtime manifest")) << corrupt.error().message;

    settings.python_path = "/usr/bin/python3";
    ASSERT_TRUE(RuntimeBootstrapper(settings).ensure_runtime_ready());
    auto manifest = **versioning::load_manifest(settings);
    EXPECT_EQ(manifest.install_mode, RuntimeInstallMode::ExternalOverrides);
    EXPECT_EQ(manifest.bundle_source, std::nullopt);
}

TEST_F(Bootstrap, CopyKeepsLinksAndNeverWritesThroughThem)
{
    auto const target = m_root / "target";
    write_file(m_root / "outside.txt", "precious");
    fs::create_directories(target / "comfyui");
    fs::create_symlink(m_root / "outside.txt", target / "comfyui" / "main.py");
    fs::create_directories(target / "linked");
    write_file(target / "linked" / "old.txt", "");
    fs::create_symlink("comfyui/main.py", bundle() / "linked");
    write_file(target / "envs" / "comfyui-default" / "bin" / "python", "running");
    // A second name stands for the running program's hold on the old file.
    fs::create_hard_link(target / "envs" / "comfyui-default" / "bin" / "python", m_root / "held");

    ASSERT_TRUE(copy_dir_contents(bundle(), target));
    EXPECT_EQ(read_file(m_root / "outside.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(target / "comfyui" / "main.py"));
    EXPECT_EQ(read_file(target / "comfyui" / "main.py"), "print('v2')\n");
    EXPECT_EQ(fs::read_symlink(target / "linked"), "comfyui/main.py");
    EXPECT_EQ(read_file(m_root / "held"), "running");
    EXPECT_EQ(read_file(target / "envs" / "comfyui-default" / "bin" / "python"), "#!/bin/sh\n");

    // A dangling link at a link's name is not removed first.
    fs::remove(target / "linked");
    fs::create_symlink(m_root / "gone", target / "linked");
    auto dangling = copy_dir_contents(bundle(), target);
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(dangling.error().message.starts_with("failed to create symlink " + (target / "linked").string() + " -> comfyui/main.py: "))
        << dangling.error().message;
}

} // namespace
} // namespace velmora::infra::runtime
