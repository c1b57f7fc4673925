#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/config/app_config.h"
#include "products/package_manifest.h"

// Installation of a product's Python packages into the managed environment,
// one pinned package at a time, each checked to import afterwards.
namespace velmora::core::preparation {

inline constexpr std::string_view kLogShuttingDownForPython = "shuttingDownComfyuiForPython";
inline constexpr std::string_view kLogOnnxDefaultForRembg = "onnxruntimeDefaultForRembg";
inline constexpr std::string_view kLogInstallingPythonOrdered = "installingPythonOrdered:{}";
inline constexpr std::string_view kLogPythonPackagesInstalled = "pythonPackagesInstalled:{}";
inline constexpr std::string_view kLogInstalledButNotImportable = "pythonInstalledButNotImportable:{}";
inline constexpr std::string_view kLogPythonDepsFixed = "pythonDepsFixed:{}";
inline constexpr std::string_view kLogBundledPythonSkip = "runtimeBundledPythonSkip:{}";
inline constexpr std::string_view kLogInstallingPythonPackage = "installingPythonPackage:{}";
inline constexpr std::string_view kPythonSpecNotFound = "python package spec not found: {}";
inline constexpr std::string_view kImportFailedAfterPip = "pythonImportFailedAfterPip:{}";
inline constexpr std::string_view kUnsupportedStrategy = "unsupported python package install strategy for {}: {}";
inline constexpr std::string_view kMissingVersion = "python package {} is missing required version";
inline constexpr std::string_view kInvalidPackageName = "invalid python package name: {}";
inline constexpr std::string_view kInvalidPackageVersion = "invalid python package version for {}: {}";
inline constexpr std::string_view kExecutePipInstall = "failed to execute pip install for {}: {}";
inline constexpr std::string_view kPipInstallFailed = "pip install failed for {}: {}{}";
inline constexpr std::string_view kPipInstallInfo = "pip install product python dependency: {} via {}";

// Receives the log lines (translation keys) of the product's progress record.
using PythonLog = std::function<void(std::string_view line)>;

// A package name as the package index knows them.
bool is_valid_python_package_name(std::string_view name);
// A version text without blanks or option syntax.
bool is_valid_python_package_version(std::string_view version);

// The manifest's entry with that id, else the default ONNX runtime for "onnxruntime".
std::optional<products::PythonPackageDependency> resolve_python_package_spec(
    std::vector<products::PythonPackageDependency> const& dependencies, std::string_view id);

// The ids that neither import nor come with the runtime bundle, in manifest
// order, with "onnxruntime" before "rembg" when the package needs it.
std::vector<std::string> python_packages_to_install(
    infra::config::AppConfig const& config, products::ProductPackageManifest const& package);

[[nodiscard]] AppResult<void> pip_install_python_spec(infra::config::AppConfig const& config, std::filesystem::path const& python,
    products::PythonPackageDependency const& dependency, PythonLog const& log);

// True when the final stack check repaired the numerical stack.
[[nodiscard]] AppResult<bool> install_python_packages(infra::config::AppConfig const& config,
    products::ProductPackageManifest const& package, std::vector<std::string> const& ids, PythonLog const& log);

// The Python step of a run: `stop_comfyui` runs once before the first
// installation; nothing is stopped when every package imports.
[[nodiscard]] AppResult<bool> install_product_python_packages(infra::config::AppConfig const& config,
    products::ProductPackageManifest const& package, PythonLog const& log, std::function<AppResult<void>()> const& stop_comfyui);

} // namespace velmora::core::preparation
