/*
 * Finds out which packages the managed Python can import by running a short script in that
 * interpreter. python_import_status_map sends all packages to one process and reads the answer as
 * JSON; the other checks call it and look up their ids. A package absent from the map counts as
 * not importable, so a failed process or unreadable output makes every package asked about look
 * missing.
 */
#include "core/preparation/python_probe.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "infra/child_process.h"
#include "infra/runtime/python_deps.h"

namespace velmora::core::preparation {

namespace fs = std::filesystem;

namespace {

// The argument is a JSON list of id and module pairs, answered as id to flag: [["a", "json"]]
// gives {"a": true}. Each import has its own try, so one broken module does not hide the others.
constexpr std::string_view kImportProbe = "\n"
                                          "import json, sys\n"
                                          "pairs = json.loads(sys.argv[1])\n"
                                          "out = {}\n"
                                          "for package_id, module_name in pairs:\n"
                                          "    try:\n"
                                          "        __import__(module_name)\n"
                                          "        out[package_id] = True\n"
                                          "    except Exception:\n"
                                          "        out[package_id] = False\n"
                                          "print(json.dumps(out))\n";

constexpr std::string_view kOnnxRuntime = "onnxruntime";

std::map<std::string, bool> parse_probe_output(std::string const& output)
{
    // With exceptions off, bad text yields a discarded value, not an object. Extra text that a
    // module prints to stdout while importing therefore also ends in an empty map.
    auto const parsed = nlohmann::json::parse(output, nullptr, false);
    if (!parsed.is_object())
        return {};
    std::map<std::string, bool> imports;
    for (auto const& [id, flag] : parsed.items()) {
        if (!flag.is_boolean())
            return {};
        imports[id] = flag.get<bool>();
    }
    return imports;
}

} // namespace

std::string probe_module_name(products::PythonPackageDependency const& dependency)
{
    if (dependency.module_name)
        return *dependency.module_name;
    // A hyphen cannot stand in an imported module's name, so "a-b" is probed as "a_b"; a declared
    // module name is used unchanged.
    auto name = dependency.id;
    std::ranges::replace(name, '-', '_');
    return name;
}

std::map<std::string, bool> python_import_status_map(
    fs::path const& python, std::vector<products::PythonPackageDependency> const& dependencies)
{
    if (dependencies.empty())
        return {};
    auto pairs = nlohmann::json::array();
    for (auto const& dependency : dependencies)
        pairs.push_back({dependency.id, probe_module_name(dependency)});
    auto run
        = infra::child_process::run({python, {"-c", std::string(kImportProbe), pairs.dump()}, std::nullopt, {{"PYTHONNOUSERSITE", "1"}}});
    if (!run || !run->succeeded())
        return {};
    return parse_probe_output(run->standard_output);
}

bool python_package_exists(fs::path const& python, products::PythonPackageDependency const& dependency)
{
    auto const imports = python_import_status_map(python, {dependency});
    auto const found = imports.find(dependency.id);
    return found != imports.end() && found->second;
}

bool python_package_importable(fs::path const& python)
{
    // Only onnxruntime is asked about; the probe reads nothing but the id and the module name.
    return python_package_exists(python, {std::string(kOnnxRuntime), "pip", std::string(kOnnxRuntime), ""});
}

std::vector<std::string> missing_python_packages(
    infra::config::AppConfig const& config, std::vector<products::PythonPackageDependency> const& dependencies)
{
    auto const python = infra::runtime::python_deps::runtime_python(config);
    std::error_code error;
    // Without an interpreter no process is started, and the empty map reports each dependency in
    // the order given.
    auto const present = fs::exists(python, error);
    auto const imports = present ? python_import_status_map(python, dependencies) : std::map<std::string, bool> {};
    std::vector<std::string> missing;
    for (auto const& dependency : dependencies) {
        auto const found = imports.find(dependency.id);
        if (found == imports.end() || !found->second)
            missing.push_back(dependency.id);
    }
    return missing;
}

} // namespace velmora::core::preparation
