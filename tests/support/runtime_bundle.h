#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/config/app_config.h"

namespace velmora::testing {

// The fake runtime bundle of tests/fakes/runtime/make_bundle.py, built into
// `folder`: bundle/ (the tree), bundle.7z and bundle.zip.
struct FakeRuntimeBundle {
    std::filesystem::path folder;

    std::filesystem::path tree() const { return folder / "bundle"; }
    std::filesystem::path archive(std::string const& extension) const { return folder / ("bundle." + extension); }
};

// Throws std::runtime_error when the builder fails.
FakeRuntimeBundle build_fake_runtime_bundle(std::filesystem::path const& folder, std::optional<std::string> wrapper = std::nullopt);

// One bundle for the whole test program, built on first use and removed at
// exit; tests only read it.
FakeRuntimeBundle const& shared_fake_runtime_bundle();

// The 7zz linked beside the test executable.
std::filesystem::path seven_zip_tool();

// Settings whose runtime and data roots lie under `root` and whose ComfyUI
// listens on `port`; the package mirror is left to the environment.
infra::config::AppConfig runtime_test_config(std::filesystem::path const& root, std::uint16_t port);

// runtime_test_config on a free port, installing the bundle's tree and
// supervising with short waits, as tests run it as the managed ComfyUI.
infra::config::AppConfig managed_bundle_config(std::filesystem::path const& root, FakeRuntimeBundle const& bundle);

// A loopback TCP port nobody listens on right now.
std::uint16_t free_tcp_port();
// Whether a socket can bind 127.0.0.1:<port> right now.
bool tcp_port_is_free(std::uint16_t port);

// One JSON value per line; a missing file gives none.
std::vector<nlohmann::json> read_json_lines(std::filesystem::path const& path);

// Polls `condition` every 50 ms until it holds or `timeout` passes.
bool wait_until(std::function<bool()> const& condition, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Whether a ComfyUI server answers /system_stats at `base_url`.
bool comfyui_answers(std::string const& base_url);

// The managed environment's folder of a runtime set up by runtime_test_config.
std::filesystem::path managed_env_dir(infra::config::AppConfig const& config);

} // namespace velmora::testing
