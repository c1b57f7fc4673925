#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.h"
#include "products/package_manifest.h"

// Whether the managed Python imports a product's packages: one interpreter
// run for a whole list.
namespace velmora::core::preparation {

// Its `moduleName`, else its id with every "-" made "_".
std::string probe_module_name(products::PythonPackageDependency const& dependency);

// Package id -> imports. Empty (nothing imports) when the interpreter cannot
// run, fails or prints anything but an object of booleans.
std::map<std::string, bool> python_import_status_map(
    std::filesystem::path const& python, std::vector<products::PythonPackageDependency> const& dependencies);
bool python_package_exists(std::filesystem::path const& python, products::PythonPackageDependency const& dependency);
// Whether onnxruntime imports.
bool python_package_importable(std::filesystem::path const& python);

// The ids, in order, that do not import; all of them when the interpreter is absent.
std::vector<std::string> missing_python_packages(
    infra::config::AppConfig const& config, std::vector<products::PythonPackageDependency> const& dependencies);

} // namespace velmora::core::preparation
