#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace velmora::infra::config {
struct RuntimeConfig;
} // namespace velmora::infra::config

// runtime-manifest.json in the runtime root: what was installed, and how.
namespace velmora::infra::runtime::versioning {

enum class RuntimeInstallMode { ManagedBundle, ExternalOverrides };

struct RuntimeManifest {
    std::string runtime_version;
    std::string env_name;
    std::optional<std::string> comfyui_version;
    std::string installed_at;
    RuntimeInstallMode install_mode = RuntimeInstallMode::ManagedBundle;
    std::optional<std::string> bundle_source;

    // From the settings, stamped with the current time.
    static RuntimeManifest make(config::RuntimeConfig const& runtime, RuntimeInstallMode mode, std::optional<std::string> bundle_source);
    bool operator==(RuntimeManifest const&) const = default;
};

std::string_view install_mode_name(RuntimeInstallMode mode);
std::filesystem::path manifest_path(config::RuntimeConfig const& runtime);

// nullopt when there is no manifest to examine.
[[nodiscard]] core::AppResult<std::optional<RuntimeManifest>> load_manifest(config::RuntimeConfig const& runtime);
[[nodiscard]] core::AppResult<void> save_manifest(config::RuntimeConfig const& runtime, RuntimeManifest const& manifest);

} // namespace velmora::infra::runtime::versioning
