/*
 * Declares the record tree of a product package, with ProductPackageManifest at the root holding
 * its runtime, dependencies, workflow and preparation by value. Each record pairs its members with
 * a kJson layout that gives the JSON name, the reader and, where marked, the required presence. A
 * new member therefore needs a line in kJson too, while the defaulted comparison picks it up by
 * itself. Inner records stand before the outer ones that contain them, and within a record the
 * members stand before kJson, because its initializer can name only what is already declared.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/json/json_record.h"
#include "products/record_json.h"

// What one local product installs and how its workflow runs: the records of a
// product package as the catalog carries them. Maps are written with their
// keys in ascending byte order; a key repeated inside one keeps its last value.
namespace velmora::products {

using namespace infra::json::records;

// One place to fetch something from; models, custom nodes and the workflow share this record. Type
// and value must be present, the other three may be absent.
struct DownloadSource {
    std::string type;
    std::string value;
    // Empty means that no priority was given, which compares as different from a priority of 0.
    std::optional<std::uint32_t> priority;
    std::optional<std::string> ref_type;
    std::optional<std::string> ref;

    // The first argument of each field is the JSON spelling, which differs from the member name
    // where that has an underscore: "refType" fills ref_type. Renaming the member leaves the
    // format alone; changing the text does not.
    static constexpr auto kJson = json_record("DownloadSource", RecordLayout::Object,
        json_field("type", &DownloadSource::type, infra::json::read_string, Presence::Required),
        json_field("value", &DownloadSource::value, infra::json::read_string, Presence::Required),
        json_field("priority", &DownloadSource::priority, nullable(infra::json::read_u32)),
        json_field("refType", &DownloadSource::ref_type, infra::json::read_optional_string),
        json_field("ref", &DownloadSource::ref, infra::json::read_optional_string));
    // Compares all members, so two sources that differ just in priority are unequal.
    bool operator==(DownloadSource const&) const = default;
};

// Of its members kind alone is required; a requirement without a minimum version or variables is
// valid.
struct RuntimeRequirement {
    std::string kind;
    std::optional<std::string> min_version;
    // Variable name to value template ("${runtimeRoot}", "${dataRoot}").
    std::map<std::string, std::string> env;

    // "env" is not marked as required, and an empty map is the state of a newly built record.
    static constexpr auto kJson = json_record("RuntimeRequirement", RecordLayout::Object,
        json_field("kind", &RuntimeRequirement::kind, infra::json::read_string, Presence::Required),
        json_field("minVersion", &RuntimeRequirement::min_version, infra::json::read_optional_string),
        json_field("env", &RuntimeRequirement::env, record_json::read_string_map));
    bool operator==(RuntimeRequirement const&) const = default;
};

// One model with its path and its sources. The source list must be present in the JSON.
struct ModelDependency {
    std::string id;
    std::string path;
    // Order counts in comparisons: the same sources in another sequence make an unequal record.
    std::vector<DownloadSource> sources;

    static constexpr auto kJson = json_record("ModelDependency", RecordLayout::Object,
        json_field("id", &ModelDependency::id, infra::json::read_string, Presence::Required),
        json_field("path", &ModelDependency::path, infra::json::read_string, Presence::Required),
        json_field("sources", &ModelDependency::sources, list_of(read_record<DownloadSource>), Presence::Required));
    bool operator==(ModelDependency const&) const = default;
};

// Differs from a model in having no path: the directory name is optional, and so is the list of
// node classes.
struct CustomNodeDependency {
    std::string id;
    // Empty when the package names no directory, which is distinct from an empty text.
    std::optional<std::string> target_dir_name;
    std::vector<std::string> node_classes;
    std::vector<DownloadSource> sources;

    static constexpr auto kJson = json_record("CustomNodeDependency", RecordLayout::Object,
        json_field("id", &CustomNodeDependency::id, infra::json::read_string, Presence::Required),
        json_field("targetDirName", &CustomNodeDependency::target_dir_name, infra::json::read_optional_string),
        json_field("nodeClasses", &CustomNodeDependency::node_classes, infra::json::read_string_list),
        json_field("sources", &CustomNodeDependency::sources, list_of(read_record<DownloadSource>), Presence::Required));
    bool operator==(CustomNodeDependency const&) const = default;
};

// The one dependency record without a source list; it carries an install strategy and a version
// instead, both required.
struct PythonPackageDependency {
    std::string id;
    std::string install_strategy;
    std::optional<std::string> module_name;
    // Kept as text and compared as text, so "1.0" and "1.0.0" are different versions here.
    std::string version;

    static constexpr auto kJson = json_record("PythonPackageDependency", RecordLayout::Object,
        json_field("id", &PythonPackageDependency::id, infra::json::read_string, Presence::Required),
        json_field("installStrategy", &PythonPackageDependency::install_strategy, infra::json::read_string, Presence::Required),
        json_field("moduleName", &PythonPackageDependency::module_name, infra::json::read_optional_string),
        json_field("version", &PythonPackageDependency::version, infra::json::read_string, Presence::Required));
    bool operator==(PythonPackageDependency const&) const = default;
};

// Groups the three dependency lists. All three are required, so a package without custom nodes
// still has to carry "customNodes" in its JSON.
struct DependencySpec {
    std::vector<ModelDependency> models;
    std::vector<CustomNodeDependency> custom_nodes;
    std::vector<PythonPackageDependency> python_packages;

    static constexpr auto kJson = json_record("DependencySpec", RecordLayout::Object,
        json_field("models", &DependencySpec::models, list_of(read_record<ModelDependency>), Presence::Required),
        json_field("customNodes", &DependencySpec::custom_nodes, list_of(read_record<CustomNodeDependency>), Presence::Required),
        json_field("pythonPackages", &DependencySpec::python_packages, list_of(read_record<PythonPackageDependency>), Presence::Required));
    bool operator==(DependencySpec const&) const = default;
};

// Points at the output of one workflow node. The node id is required; index and role narrow or
// label the choice.
struct WorkflowOutputSelector {
    std::string node_id;
    // None selects every image of the node.
    std::optional<std::uint64_t> image_index;
    // Optional text, kept exactly as read; this record does not limit it to a set of roles.
    std::optional<std::string> role;

    static constexpr auto kJson = json_record("WorkflowOutputSelector", RecordLayout::Object,
        json_field("nodeId", &WorkflowOutputSelector::node_id, infra::json::read_string, Presence::Required),
        json_field("imageIndex", &WorkflowOutputSelector::image_index, nullable(infra::json::read_u64)),
        json_field("role", &WorkflowOutputSelector::role, infra::json::read_optional_string));
    bool operator==(WorkflowOutputSelector const&) const = default;
};

// One main output and any number of further ones. Neither is required, so a mapping with no
// primary and an empty list is a valid value.
struct WorkflowOutputMapping {
    std::optional<WorkflowOutputSelector> primary;
    std::vector<WorkflowOutputSelector> additional;

    static constexpr auto kJson = json_record("WorkflowOutputMapping", RecordLayout::Object,
        json_field("primary", &WorkflowOutputMapping::primary, nullable(read_record<WorkflowOutputSelector>)),
        json_field("additional", &WorkflowOutputMapping::additional, list_of(read_record<WorkflowOutputSelector>)));
    bool operator==(WorkflowOutputMapping const&) const = default;
};

// The workflow to run, where it comes from, and what is replaced in it and read from it.
// Replacements and output mapping may be left out of the JSON; id, source entry and sources may
// not.
struct WorkflowSpec {
    std::string id;
    std::string source_entry;
    // Values are free JSON of any type. In comparisons nlohmann::json treats the numbers 1 and 1.0
    // as equal.
    std::map<std::string, nlohmann::json> replacements;
    WorkflowOutputMapping output_mapping;
    std::vector<DownloadSource> sources;

    static constexpr auto kJson = json_record("WorkflowSpec", RecordLayout::Object,
        json_field("id", &WorkflowSpec::id, infra::json::read_string, Presence::Required),
        json_field("sourceEntry", &WorkflowSpec::source_entry, infra::json::read_string, Presence::Required),
        json_field("replacements", &WorkflowSpec::replacements, record_json::read_json_map),
        json_field("outputMapping", &WorkflowSpec::output_mapping, read_record<WorkflowOutputMapping>),
        json_field("sources", &WorkflowSpec::sources, list_of(read_record<DownloadSource>), Presence::Required));
    bool operator==(WorkflowSpec const&) const = default;
};

// Both members are required in the JSON, so a package has to state its choice on background
// downloads.
struct PreparationPolicy {
    std::string strategy;
    // The initializer gives a record built in code a defined value; a plain bool would be
    // indeterminate and could not be compared.
    bool allow_background_download = false;

    static constexpr auto kJson = json_record("PreparationPolicy", RecordLayout::Object,
        json_field("strategy", &PreparationPolicy::strategy, infra::json::read_string, Presence::Required),
        json_field("allowBackgroundDownload", &PreparationPolicy::allow_background_download, infra::json::read_bool, Presence::Required));
    bool operator==(PreparationPolicy const&) const = default;
};

// The root record. Every member is required, unlike in several of the records below it.
struct ProductPackageManifest {
    std::string id;
    std::string version;
    // filter_catalog_by_client_version keeps a package when this text, trimmed, equals the trimmed
    // type of a remaining product.
    std::string product_type;
    RuntimeRequirement runtime;
    DependencySpec dependencies;
    WorkflowSpec workflow;
    PreparationPolicy preparation;

    // "{id}@{version}", the text a product's `productPackageRef` names.
    std::string package_ref() const;

    static constexpr auto kJson = json_record("ProductPackageManifest", RecordLayout::Object,
        json_field("id", &ProductPackageManifest::id, infra::json::read_string, Presence::Required),
        json_field("version", &ProductPackageManifest::version, infra::json::read_string, Presence::Required),
        json_field("productType", &ProductPackageManifest::product_type, infra::json::read_string, Presence::Required),
        json_field("runtime", &ProductPackageManifest::runtime, read_record<RuntimeRequirement>, Presence::Required),
        json_field("dependencies", &ProductPackageManifest::dependencies, read_record<DependencySpec>, Presence::Required),
        json_field("workflow", &ProductPackageManifest::workflow, read_record<WorkflowSpec>, Presence::Required),
        json_field("preparation", &ProductPackageManifest::preparation, read_record<PreparationPolicy>, Presence::Required));
    bool operator==(ProductPackageManifest const&) const = default;
};

} // namespace velmora::products
