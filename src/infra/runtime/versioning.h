/*
 * Declares the manifest of an installed runtime and the functions around it: RuntimeManifest::make
 * fills one from the settings, save_manifest writes it and load_manifest brings it back. kJson
 * ties the members to their JSON names and, for the install mode, to the two functions that
 * translate it to text and back.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::infra::config {
// Enough here, since the settings are passed by reference only.
struct RuntimeConfig;
} // namespace velmora::infra::config

// runtime-manifest.json in the runtime root: what was installed, and how.
namespace velmora::infra::runtime::versioning {

enum class RuntimeInstallMode { ManagedBundle, ExternalOverrides };

std::string_view install_mode_name(RuntimeInstallMode mode);
core::AppResult<RuntimeInstallMode> read_install_mode(json::Value const& value);

struct RuntimeManifest {
    std::string runtime_version;
    std::string env_name;
    std::optional<std::string> comfyui_version;
    std::string installed_at;
    RuntimeInstallMode install_mode = RuntimeInstallMode::ManagedBundle;
    std::optional<std::string> bundle_source;

    // From the settings, stamped with the current time.
    static RuntimeManifest make(config::RuntimeConfig const& runtime, RuntimeInstallMode mode, std::optional<std::string> bundle_source);
    // Compares all six members, installed_at included, so two manifests made at different seconds
    // from the same settings are unequal.
    bool operator==(RuntimeManifest const&) const = default;

    // Must stay below the members it names, since a static member's initializer sees only earlier
    // declarations. Four fields are marked Required; comfyui_version and bundle_source are not.
    static constexpr auto kJson = json::json_record("RuntimeManifest", json::RecordLayout::Object,
        json::json_field("runtime_version", &RuntimeManifest::runtime_version, json::read_string, json::Presence::Required),
        json::json_field("env_name", &RuntimeManifest::env_name, json::read_string, json::Presence::Required),
        json::json_field("comfyui_version", &RuntimeManifest::comfyui_version, json::read_optional_string),
        json::json_field("installed_at", &RuntimeManifest::installed_at, json::read_string, json::Presence::Required),
        json::json_field("install_mode", &RuntimeManifest::install_mode, read_install_mode, json::Presence::Required)
            .written_by(install_mode_name),
        json::json_field("bundle_source", &RuntimeManifest::bundle_source, json::read_optional_string));
};

std::filesystem::path manifest_path(config::RuntimeConfig const& runtime);

// nullopt when there is no manifest to examine.
[[nodiscard]] core::AppResult<std::optional<RuntimeManifest>> load_manifest(config::RuntimeConfig const& runtime);
[[nodiscard]] core::AppResult<void> save_manifest(config::RuntimeConfig const& runtime, RuntimeManifest const& manifest);

} // namespace velmora::infra::runtime::versioning
