#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/child_process.h"

namespace velmora::infra::config {
struct AppConfig;
struct RuntimeConfig;
} // namespace velmora::infra::config

// What runs as the managed ComfyUI server, and its launch.
namespace velmora::infra::runtime::process_manager {

struct RuntimeProcessSpec {
    std::filesystem::path python_path;
    std::filesystem::path main_path;
    std::filesystem::path working_dir;
    // Set last on the child's environment, so they win over everything else.
    std::map<std::string, std::string> env_overrides;
};

// The configured interpreter and entry, else the managed ones; both must exist.
[[nodiscard]] core::AppResult<RuntimeProcessSpec> resolve_process_spec(
    config::RuntimeConfig const& runtime, std::map<std::string, std::string> env_overrides);

// Starts ComfyUI listening on the configured host and port, its output in
// comfyui.stdout.log and comfyui.stderr.log (emptied first). Does not wait.
// The manager flags follow the entry's help text, asked once for the same
// interpreter and entry files (path, size and modification time).
[[nodiscard]] core::AppResult<child_process::Child> spawn_managed_process(config::AppConfig const& config, RuntimeProcessSpec const& spec);

// Whether a line of the help text, trimmed, is the flag or starts with it
// followed by a comma or a blank.
bool comfyui_help_lists_flag(std::string_view help, std::string_view flag);

// The folder of the two log files: logs under the resolved data root.
std::filesystem::path runtime_logs_dir(config::RuntimeConfig const& runtime);

} // namespace velmora::infra::runtime::process_manager
