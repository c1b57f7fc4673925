#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// What one local product installs and how its workflow runs: the records of a
// product package as the catalog carries them. Maps are written with their
// keys in ascending byte order; a key repeated inside one keeps its last value.
namespace velmora::products {

struct DownloadSource {
    std::string type;
    std::string value;
    std::optional<std::uint32_t> priority;
    std::optional<std::string> ref_type;
    std::optional<std::string> ref;

    [[nodiscard]] static core::AppResult<DownloadSource> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(DownloadSource const&) const = default;
};

struct RuntimeRequirement {
    std::string kind;
    std::optional<std::string> min_version;
    // Variable name to value template ("${runtimeRoot}", "${dataRoot}").
    std::map<std::string, std::string> env;

    [[nodiscard]] static core::AppResult<RuntimeRequirement> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(RuntimeRequirement const&) const = default;
};

struct ModelDependency {
    std::string id;
    std::string path;
    std::vector<DownloadSource> sources;

    [[nodiscard]] static core::AppResult<ModelDependency> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(ModelDependency const&) const = default;
};

struct CustomNodeDependency {
    std::string id;
    std::optional<std::string> target_dir_name;
    std::vector<std::string> node_classes;
    std::vector<DownloadSource> sources;

    [[nodiscard]] static core::AppResult<CustomNodeDependency> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(CustomNodeDependency const&) const = default;
};

struct PythonPackageDependency {
    std::string id;
    std::string install_strategy;
    std::optional<std::string> module_name;
    std::string version;

    [[nodiscard]] static core::AppResult<PythonPackageDependency> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(PythonPackageDependency const&) const = default;
};

struct DependencySpec {
    std::vector<ModelDependency> models;
    std::vector<CustomNodeDependency> custom_nodes;
    std::vector<PythonPackageDependency> python_packages;

    [[nodiscard]] static core::AppResult<DependencySpec> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(DependencySpec const&) const = default;
};

struct WorkflowOutputSelector {
    std::string node_id;
    // None selects every image of the node.
    std::optional<std::uint64_t> image_index;
    std::optional<std::string> role;

    [[nodiscard]] static core::AppResult<WorkflowOutputSelector> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(WorkflowOutputSelector const&) const = default;
};

struct WorkflowOutputMapping {
    std::optional<WorkflowOutputSelector> primary;
    std::vector<WorkflowOutputSelector> additional;

    [[nodiscard]] static core::AppResult<WorkflowOutputMapping> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(WorkflowOutputMapping const&) const = default;
};

struct WorkflowSpec {
    std::string id;
    std::string source_entry;
    std::map<std::string, nlohmann::json> replacements;
    WorkflowOutputMapping output_mapping;
    std::vector<DownloadSource> sources;

    [[nodiscard]] static core::AppResult<WorkflowSpec> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(WorkflowSpec const&) const = default;
};

struct PreparationPolicy {
    std::string strategy;
    bool allow_background_download = false;

    [[nodiscard]] static core::AppResult<PreparationPolicy> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(PreparationPolicy const&) const = default;
};

struct ProductPackageManifest {
    std::string id;
    std::string version;
    std::string product_type;
    RuntimeRequirement runtime;
    DependencySpec dependencies;
    WorkflowSpec workflow;
    PreparationPolicy preparation;

    // "{id}@{version}", the text a product's `productPackageRef` names.
    std::string package_ref() const;

    [[nodiscard]] static core::AppResult<ProductPackageManifest> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(ProductPackageManifest const&) const = default;
};

} // namespace velmora::products
