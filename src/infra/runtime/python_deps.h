#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace velmora::infra::config {
struct AppConfig;
} // namespace velmora::infra::config

// Keeps the managed Python environment's pinned numerical stack intact while
// custom nodes and product packages install their own packages.
namespace velmora::infra::runtime::python_deps {

// Receives translation keys of the preparation log.
using ProgressReporter = std::function<void(std::string_view key)>;
inline void silent_reporter(std::string_view) { }

// The pin of a supporting package (not the stack itself); empty otherwise.
std::string pinned_product_version(std::string_view package);
// The constraints file's built-in content.
std::string constraints_content();

// A custom node's requirement lines with runtime-managed packages taken out.
struct FilteredRequirements {
    std::vector<std::string> kept;
    // Trimmed whole lines, comments included.
    std::vector<std::string> dropped;
    // Whether any kept line names a package.
    bool has_requirement = false;
};
FilteredRequirements filter_node_requirements(std::string_view text);
// Named after the node's folder and file, so nodes never share one file.
std::filesystem::path filtered_requirements_path(std::filesystem::path const& data_root, std::filesystem::path const& requirements);

// The configured interpreter, else the managed one.
std::filesystem::path runtime_python(config::AppConfig const& config);

bool pip_distribution_installed(std::filesystem::path const& python, std::string_view distribution);
[[nodiscard]] core::AppResult<bool> runtime_torch_stack_healthy(std::filesystem::path const& python);
// Makes sure the constraints file holds the built-in pins, then appends "-c"
// and its path.
[[nodiscard]] core::AppResult<void> append_runtime_pip_constraints(std::vector<std::string>& command, config::AppConfig const& config);
// Mirror arguments, constraints and extra indexes, in that order.
[[nodiscard]] core::AppResult<void> append_pip_index_arguments(std::vector<std::string>& command, config::AppConfig const& config);
[[nodiscard]] core::AppResult<void> install_node_requirements_file(
    config::AppConfig const& config, std::filesystem::path const& requirements, ProgressReporter const& report);
// True when the stack was broken and a repair made it healthy.
[[nodiscard]] core::AppResult<bool> ensure_runtime_torch_numpy_stack(config::AppConfig const& config, ProgressReporter const& report);
bool runtime_bundled_python_satisfied(std::filesystem::path const& python, std::string_view package_id, std::string_view module);
[[nodiscard]] core::AppResult<void> ensure_rembg_macos_x64_wheel_deps(
    config::AppConfig const& config, std::filesystem::path const& python, ProgressReporter const& report);

} // namespace velmora::infra::runtime::python_deps
