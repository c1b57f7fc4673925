/*
 * Brings a product's Python packages into the managed environment. install_product_python_packages
 * works out which ids neither come with the runtime bundle nor import; if there are any, it stops
 * the server through the callback and hands the ids, in order, to install_python_packages. That
 * method checks each id again, installs it or repairs what precedes it, and goes on only once the
 * package is usable. The first failure ends the run and leaves earlier installs in place. A
 * successful run ends with the torch and numpy stack check, also when nothing was missing. rembg
 * has extra steps because onnxruntime must be there for it.
 */
#include "core/preparation/python_packages.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/preparation/python_probe.h"
#include "infra/app_log.h"
#include "infra/child_process.h"
#include "infra/runtime/python_deps.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::core::preparation {

namespace fs = std::filesystem;
namespace python_deps = infra::runtime::python_deps;
using products::PythonPackageDependency;

namespace {

constexpr std::string_view kOnnxRuntime = "onnxruntime";
constexpr std::string_view kRembg = "rembg";
constexpr std::string_view kPipStrategy = "pip";
constexpr std::string_view kDefaultOnnxVersion = "1.23.2";

template <class... Args>
std::string line(std::string_view format, Args&&... args)
{
    return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

bool is_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string import_name(PythonPackageDependency const& dependency) { return dependency.module_name.value_or(dependency.id); }

bool satisfied_or_imports(fs::path const& python, PythonPackageDependency const& dependency)
{
    // The bundle is asked first; the import probe, which starts a Python process, runs only if
    // that says no.
    return python_deps::runtime_bundled_python_satisfied(python, dependency.id, import_name(dependency))
        || python_package_exists(python, dependency);
}

bool needs_rembg(products::ProductPackageManifest const& package)
{
    // A Python package counts only by its exact id, a custom node by any id containing "rembg",
    // such as "my-rembg-node".
    auto const& dependencies = package.dependencies;
    return std::ranges::any_of(dependencies.python_packages, [](auto const& dependency) { return dependency.id == kRembg; })
        || std::ranges::any_of(dependencies.custom_nodes, [](auto const& node) { return node.id.find(kRembg) != std::string::npos; });
}

bool declares(products::ProductPackageManifest const& package, std::string_view id)
{
    return std::ranges::any_of(package.dependencies.python_packages, [&](auto const& dependency) { return dependency.id == id; });
}

python_deps::ProgressReporter reporter(PythonLog const& log)
{
    // Holds the log by reference, so a reporter must not be kept beyond the life of the PythonLog
    // passed in.
    return [&log](std::string_view key) { log(key); };
}

// Gate for manifest text that becomes a pip argument. A blank version is caught before the syntax
// check so that it gets its own message.
AppResult<void> check_installable(PythonPackageDependency const& dependency)
{
    if (dependency.install_strategy != kPipStrategy)
        return format_error(kUnsupportedStrategy, dependency.id, dependency.install_strategy);
    if (trim_unicode(dependency.version).empty())
        return format_error(kMissingVersion, dependency.id);
    if (!is_valid_python_package_name(dependency.id))
        return format_error(kInvalidPackageName, dependency.id);
    if (!is_valid_python_package_version(dependency.version))
        return format_error(kInvalidPackageVersion, dependency.id, dependency.version);
    return {};
}

// Installs, then requires the import.
AppResult<void> install_and_check(
    infra::config::AppConfig const& config, fs::path const& python, PythonPackageDependency const& dependency, PythonLog const& log)
{
    // A successful pip run does not prove that the module loads, so the package is checked again.
    TRY_VOID(pip_install_python_spec(config, python, dependency, log));
    if (!satisfied_or_imports(python, dependency))
        return format_error(kImportFailedAfterPip, dependency.id);
    return {};
}

// The packages listed before `id`, then for rembg its prerequisites and the
// ONNX runtime.
AppResult<void> repair_preceding(infra::config::AppConfig const& config, fs::path const& python,
    products::ProductPackageManifest const& package, std::string_view id, PythonLog const& log)
{
    // The manifest order serves as dependency order: for c in a, b, c only a and b are tried, and
    // only where they are not usable already.
    for (auto const& dependency : package.dependencies.python_packages) {
        if (dependency.id == id)
            break;
        if (!satisfied_or_imports(python, dependency))
            TRY_VOID(pip_install_python_spec(config, python, dependency, log));
    }
    if (id != kRembg)
        return {};
    TRY_VOID(python_deps::ensure_rembg_macos_x64_wheel_deps(config, python, reporter(log)));
    // This asks about onnxruntime only, whatever the name suggests; one that imports is left at
    // its version.
    if (python_package_importable(python))
        return {};
    // The result can be dereferenced unchecked because resolve_python_package_spec has a default
    // for onnxruntime and so never returns empty for it.
    return pip_install_python_spec(config, python, *resolve_python_package_spec(package.dependencies.python_packages, kOnnxRuntime), log);
}

} // namespace

bool is_valid_python_package_name(std::string_view name)
{
    // The alphanumeric first character keeps an id such as "-r" from being read by pip as an
    // option.
    if (name.empty() || !is_alphanumeric(name.front()) || !is_alphanumeric(name.back()))
        return false;
    return std::ranges::all_of(name, [](char c) { return is_alphanumeric(c) || c == '.' || c == '_' || c == '-'; });
}

bool is_valid_python_package_version(std::string_view version)
{
    // The text goes after "==", so "1.23.*" and "1!2.0+cpu" pass, while ">=1.0" fails on its first
    // character and "1.0 --pre" on the blank.
    if (version.empty() || !is_alphanumeric(version.front()))
        return false;
    return std::ranges::all_of(
        version, [](char c) { return is_alphanumeric(c) || c == '.' || c == '!' || c == '+' || c == '*' || c == '_' || c == '-'; });
}

std::optional<PythonPackageDependency> resolve_python_package_spec(
    std::vector<PythonPackageDependency> const& dependencies, std::string_view id)
{
    auto const found = std::ranges::find(dependencies, id, &PythonPackageDependency::id);
    if (found != dependencies.end())
        return *found;
    if (id == kOnnxRuntime)
        return PythonPackageDependency {
            std::string(kOnnxRuntime), std::string(kPipStrategy), std::string(kOnnxRuntime), std::string(kDefaultOnnxVersion)};
    return std::nullopt;
}

std::vector<std::string> python_packages_to_install(infra::config::AppConfig const& config, products::ProductPackageManifest const& package)
{
    auto const python = python_deps::runtime_python(config);
    std::vector<std::string> ids;
    for (auto const& dependency : package.dependencies.python_packages) {
        if (!satisfied_or_imports(python, dependency))
            ids.push_back(dependency.id);
    }
    // The probe stands last because it starts a process. Nothing is added when the package has no
    // use for rembg, the list already holds onnxruntime, or onnxruntime imports.
    if (!needs_rembg(package) || std::ranges::find(ids, kOnnxRuntime) != ids.end() || python_package_importable(python))
        return ids;
    auto const rembg = std::ranges::find(ids, kRembg);
    // Missing numpy and rembg become numpy, onnxruntime, rembg. If rembg itself is not in the
    // list, as when only a custom node asks for it, onnxruntime goes first.
    ids.insert(rembg == ids.end() ? ids.begin() : rembg, std::string(kOnnxRuntime));
    return ids;
}

AppResult<void> pip_install_python_spec(
    infra::config::AppConfig const& config, fs::path const& python, PythonPackageDependency const& dependency, PythonLog const& log)
{
    // Checked here as well because repair_preceding calls this method without a check of its own.
    TRY_VOID(check_installable(dependency));
    if (python_deps::runtime_bundled_python_satisfied(python, dependency.id, import_name(dependency))) {
        log(line(kLogBundledPythonSkip, dependency.id));
        return {};
    }
    if (dependency.id == kRembg)
        TRY_VOID(python_deps::ensure_rembg_macos_x64_wheel_deps(config, python, reporter(log)));
    auto const requirement = fmt::format("{}=={}", dependency.id, dependency.version);
    log(line(kLogInstallingPythonPackage, requirement));
    infra::app_log::info(infra::runtime::kTargetRuntime, fmt::runtime(kPipInstallInfo), requirement, python.string());

    std::vector<std::string> arguments {"-m", "pip", "install"};
    TRY_VOID(python_deps::append_pip_index_arguments(arguments, config));
    // Makes pip take llvmlite as a wheel or fail, rather than build it from source.
    if (dependency.id == kRembg) {
        arguments.emplace_back("--only-binary");
        arguments.emplace_back("llvmlite");
    }
    arguments.push_back(requirement);
    // PYTHONNOUSERSITE keeps the user's own site-packages out of the run, so pip does not take a
    // package found there for an installed one.
    auto run = infra::child_process::run({python, std::move(arguments), std::nullopt, {{"PYTHONNOUSERSITE", "1"}}});
    if (!run)
        return format_error(kExecutePipInstall, dependency.id, run.error().message);
    if (run->succeeded())
        return {};
    auto const output = to_valid_utf8(run->standard_output);
    auto const output_part = trim_unicode(output).empty() ? std::string() : line(infra::runtime::kOutputSuffix, output);
    return format_error(kPipInstallFailed, dependency.id, to_valid_utf8(run->standard_error), output_part);
}

AppResult<bool> install_python_packages(infra::config::AppConfig const& config, products::ProductPackageManifest const& package,
    std::vector<std::string> const& ids, PythonLog const& log)
{
    auto const python = python_deps::runtime_python(config);
    std::error_code error;
    if (!fs::exists(python, error))
        return format_error(infra::runtime::kErrorPythonNotFound, python.string());
    for (auto const& id : ids) {
        auto const dependency = resolve_python_package_spec(package.dependencies.python_packages, id);
        if (!dependency)
            return format_error(kPythonSpecNotFound, id);
        // Asked again for each id because an earlier installation in this loop may have brought
        // the package in.
        if (satisfied_or_imports(python, *dependency))
            continue;
        // Nothing the manifest names reaches pip unchecked, not even `pip show`.
        TRY_VOID(check_installable(*dependency));
        // A package that pip does not know is simply installed. One that pip lists but that does
        // not import is taken to lack something before it, so that is repaired first, and the
        // package itself goes through pip only if the import still fails.
        if (!python_deps::pip_distribution_installed(python, dependency->id)) {
            TRY_VOID(install_and_check(config, python, *dependency, log));
            continue;
        }
        log(line(kLogInstalledButNotImportable, id));
        TRY_VOID(repair_preceding(config, python, package, id, log));
        if (satisfied_or_imports(python, *dependency)) {
            log(line(kLogPythonDepsFixed, id));
            continue;
        }
        TRY_VOID(install_and_check(config, python, *dependency, log));
    }
    return python_deps::ensure_runtime_torch_numpy_stack(config, reporter(log));
}

AppResult<bool> install_product_python_packages(infra::config::AppConfig const& config, products::ProductPackageManifest const& package,
    PythonLog const& log, std::function<AppResult<void>()> const& stop_comfyui)
{
    auto const ids = python_packages_to_install(config, package);
    if (ids.empty())
        return python_deps::ensure_runtime_torch_numpy_stack(config, reporter(log));
    log(kLogShuttingDownForPython);
    // Must come before pip changes the environment the server has loaded; if stopping fails,
    // nothing is installed.
    TRY_VOID(stop_comfyui());
    auto const python = python_deps::runtime_python(config);
    // The default version comes into play only if rembg is needed and onnxruntime is neither
    // declared nor importable.
    if (needs_rembg(package) && !declares(package, kOnnxRuntime) && !python_package_importable(python))
        log(kLogOnnxDefaultForRembg);
    log(line(kLogInstallingPythonOrdered, fmt::join(ids, " \u2192 ")));
    TRY(install_python_packages(config, package, ids, log));
    log(line(kLogPythonPackagesInstalled, fmt::join(ids, ", ")));
    return python_deps::ensure_runtime_torch_numpy_stack(config, reporter(log));
}

} // namespace velmora::core::preparation
