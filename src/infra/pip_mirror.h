#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace velmora::infra::config {
struct InstallerConfig;
struct RuntimeConfig;
} // namespace velmora::infra::config

// The package index of installs into the managed Python environment, in three
// forms: installer arguments, the ComfyUI child's environment and pip.conf.
namespace velmora::infra::pip_mirror {

// The built-in package mirror used when no package index is configured.
inline constexpr std::string_view kBuiltinIndexUrl = "https://pypi.tuna.tsinghua.edu.cn/simple";
inline constexpr std::string_view kBuiltinHost = "pypi.tuna.tsinghua.edu.cn";
inline constexpr std::string_view kPipConfigName = "pip.conf";
inline constexpr std::string_view kTargetPipMirror = "velmora_ai_lib::infra::pip_mirror";

inline constexpr std::string_view kErrorResolveEnvPrefix = "failed to resolve runtime env prefix from python path: {}";
inline constexpr std::string_view kErrorRemoveConfig = "failed to remove pip mirror config {}: {}";
inline constexpr std::string_view kErrorWriteConfig = "failed to write pip mirror config {}: {}";
inline constexpr std::string_view kInfoRemovedConfig = "removed pip mirror config {}";
inline constexpr std::string_view kInfoWroteConfig = "configured pip mirror for runtime env: {} (index={})";

// Whether the built-in mirror applies: yes unless VITE_APP_I18N_ENABLED (or,
// when that is unset, APP_I18N_ENABLED) is "1", "true", "yes" or "on".
bool uses_domestic_pip_mirror();

// The configured index (trimmed, when not blank), else the built-in one while
// the mirror applies.
std::optional<std::string> effective_index_url(config::InstallerConfig const& installer);
// Hosts to trust beside the effective index: the configured non-blank ones as
// written, else the built-in host while the mirror applies.
std::vector<std::string> trusted_hosts(config::InstallerConfig const& installer);

// "--index-url" with the index and one "--trusted-host" pair per host; nothing
// without an effective index.
void append_pip_install_args(config::InstallerConfig const& installer, std::vector<std::string>& command);

// PIP_INDEX_URL, PIP_TRUSTED_HOST (the first host), UV_DEFAULT_INDEX and
// UV_INDEX_URL; empty without an effective index.
std::map<std::string, std::string> pip_mirror_env(config::InstallerConfig const& installer);

// Writes (or, without an effective index, removes) pip.conf in the folder of
// the managed environment. Does nothing while the managed Python is missing.
[[nodiscard]] core::AppResult<void> configure_runtime_pip_mirror(
    config::RuntimeConfig const& runtime, config::InstallerConfig const& installer);

// An address with any user name and password taken out, for logs.
std::string without_credentials(std::string_view url);

} // namespace velmora::infra::pip_mirror
