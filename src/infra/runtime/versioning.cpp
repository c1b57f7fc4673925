/*
 * Builds, loads and saves the manifest that records an installed runtime. Load and save both get
 * the file from manifest_path, so the same settings lead to the same file. Failures come back as
 * AppResult errors that name the step that failed.
 */
#include "infra/runtime/versioning.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/error_format.h"
#include "infra/atomic_file.h"
#include "infra/config/app_config.h"
#include "infra/config/app_paths.h"
#include "infra/file_bytes.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::infra::runtime::versioning {

namespace fs = std::filesystem;
using core::AppResult;

// Fills the members by position, so the list must follow their order in the struct. The time is
// Unix seconds as text, e.g. "1700000000", with "0" for a clock set before 1970.
RuntimeManifest RuntimeManifest::make(
    config::RuntimeConfig const& runtime, RuntimeInstallMode mode, std::optional<std::string> bundle_source)
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return {runtime.required_runtime_version, runtime.env_name, runtime.comfyui_version, std::to_string(seconds < 0 ? 0 : seconds), mode,
        std::move(bundle_source)};
}

// Anything but ManagedBundle yields the second name, so a new mode needs its own branch here and
// in read_install_mode.
std::string_view install_mode_name(RuntimeInstallMode mode)
{
    return mode == RuntimeInstallMode::ManagedBundle ? kModeManagedBundle : kModeExternalOverrides;
}

AppResult<RuntimeInstallMode> read_install_mode(json::Value const& value)
{
    auto text = TRY(json::read_string(value));
    if (text == kModeManagedBundle)
        return RuntimeInstallMode::ManagedBundle;
    if (text == kModeExternalOverrides)
        return RuntimeInstallMode::ExternalOverrides;
    return core::format_error(kErrorUnknownInstallMode, text, kModeManagedBundle, kModeExternalOverrides);
}

fs::path manifest_path(config::RuntimeConfig const& runtime)
{
    return config::resolve_app_relative_path(runtime.runtime_root) / kManifestFileName;
}

AppResult<std::optional<RuntimeManifest>> load_manifest(config::RuntimeConfig const& runtime)
{
    auto const path = manifest_path(runtime);
    std::error_code error;
    // No file is a normal result, success with nullopt, while an unreadable or malformed file is
    // an error.
    if (!fs::exists(path, error))
        return std::optional<RuntimeManifest> {};
    auto text = read_file_bytes(path);
    if (!text)
        return core::format_error(kErrorReadManifest, path.string(), text.error().message);
    auto manifest = json::decode_text(*text, json::read_record<RuntimeManifest>);
    if (!manifest)
        return core::format_error(kErrorParseManifest, path.string(), manifest.error().message);
    return std::optional<RuntimeManifest>(std::move(*manifest));
}

AppResult<void> save_manifest(config::RuntimeConfig const& runtime, RuntimeManifest const& manifest)
{
    auto const path = manifest_path(runtime);
    std::string text;
    try {
        // Serialised in full before the file is touched, so a failure here leaves a stored
        // manifest as it was. dump throws on text that is not valid UTF-8, which the catch turns
        // into an error.
        text = json::write_json(manifest).dump(2);
    } catch (nlohmann::json::exception const& failure) {
        return core::format_error(kErrorSerializeManifest, failure.what());
    }
    if (auto written = atomic_file::write_file(path, text); !written)
        return core::format_error(kErrorWriteManifest, path.string(), written.error().message);
    return {};
}

} // namespace velmora::infra::runtime::versioning
