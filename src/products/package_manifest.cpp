#include "products/package_manifest.h"

#include <fmt/format.h>

#include "infra/json/field_readers.h"
#include "products/record_json.h"

namespace velmora::products {

namespace json = infra::json;
using json::FieldSpec;
using json::Presence;
using json::Value;
using record_json::list_of;
using record_json::optional_of;
using record_json::or_null;
using record_json::records_to_json;
using Json = nlohmann::ordered_json;

namespace {

auto const read_sources = list_of(DownloadSource::decode);

Json map_to_json(auto const& map)
{
    auto out = Json::object();
    for (auto const& [key, value] : map)
        out[key] = value;
    return out;
}

} // namespace

core::AppResult<DownloadSource> DownloadSource::decode(Value const& value)
{
    DownloadSource source;
    FieldSpec const fields[] = {
        json::field("type", source.type, json::read_string, Presence::Required),
        json::field("value", source.value, json::read_string, Presence::Required),
        json::field("priority", source.priority, optional_of(json::read_u32)),
        json::field("refType", source.ref_type, json::read_optional_string),
        json::field("ref", source.ref, json::read_optional_string),
    };
    TRY_VOID(json::decode_object(value, "DownloadSource", fields));
    return source;
}

Json DownloadSource::to_json() const
{
    return {{"type", type}, {"value", value}, {"priority", or_null(priority)}, {"refType", or_null(ref_type)}, {"ref", or_null(ref)}};
}

core::AppResult<RuntimeRequirement> RuntimeRequirement::decode(Value const& value)
{
    RuntimeRequirement runtime;
    FieldSpec const fields[] = {
        json::field("kind", runtime.kind, json::read_string, Presence::Required),
        json::field("minVersion", runtime.min_version, json::read_optional_string),
        json::field("env", runtime.env, record_json::read_string_map),
    };
    TRY_VOID(json::decode_object(value, "RuntimeRequirement", fields));
    return runtime;
}

Json RuntimeRequirement::to_json() const { return {{"kind", kind}, {"minVersion", or_null(min_version)}, {"env", map_to_json(env)}}; }

core::AppResult<ModelDependency> ModelDependency::decode(Value const& value)
{
    ModelDependency model;
    FieldSpec const fields[] = {
        json::field("id", model.id, json::read_string, Presence::Required),
        json::field("path", model.path, json::read_string, Presence::Required),
        json::field("sources", model.sources, read_sources, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "ModelDependency", fields));
    return model;
}

Json ModelDependency::to_json() const { return {{"id", id}, {"path", path}, {"sources", records_to_json(sources)}}; }

core::AppResult<CustomNodeDependency> CustomNodeDependency::decode(Value const& value)
{
    CustomNodeDependency node;
    FieldSpec const fields[] = {
        json::field("id", node.id, json::read_string, Presence::Required),
        json::field("targetDirName", node.target_dir_name, json::read_optional_string),
        json::field("nodeClasses", node.node_classes, json::read_string_list),
        json::field("sources", node.sources, read_sources, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "CustomNodeDependency", fields));
    return node;
}

Json CustomNodeDependency::to_json() const
{
    return {{"id", id}, {"targetDirName", or_null(target_dir_name)}, {"nodeClasses", node_classes}, {"sources", records_to_json(sources)}};
}

core::AppResult<PythonPackageDependency> PythonPackageDependency::decode(Value const& value)
{
    PythonPackageDependency package;
    FieldSpec const fields[] = {
        json::field("id", package.id, json::read_string, Presence::Required),
        json::field("installStrategy", package.install_strategy, json::read_string, Presence::Required),
        json::field("moduleName", package.module_name, json::read_optional_string),
        json::field("version", package.version, json::read_string, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "PythonPackageDependency", fields));
    return package;
}

Json PythonPackageDependency::to_json() const
{
    return {{"id", id}, {"installStrategy", install_strategy}, {"moduleName", or_null(module_name)}, {"version", version}};
}

core::AppResult<DependencySpec> DependencySpec::decode(Value const& value)
{
    DependencySpec spec;
    FieldSpec const fields[] = {
        json::field("models", spec.models, list_of(ModelDependency::decode), Presence::Required),
        json::field("customNodes", spec.custom_nodes, list_of(CustomNodeDependency::decode), Presence::Required),
        json::field("pythonPackages", spec.python_packages, list_of(PythonPackageDependency::decode), Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "DependencySpec", fields));
    return spec;
}

Json DependencySpec::to_json() const
{
    return {{"models", records_to_json(models)}, {"customNodes", records_to_json(custom_nodes)},
        {"pythonPackages", records_to_json(python_packages)}};
}

core::AppResult<WorkflowOutputSelector> WorkflowOutputSelector::decode(Value const& value)
{
    WorkflowOutputSelector selector;
    FieldSpec const fields[] = {
        json::field("nodeId", selector.node_id, json::read_string, Presence::Required),
        json::field("imageIndex", selector.image_index, optional_of(json::read_u64)),
        json::field("role", selector.role, json::read_optional_string),
    };
    TRY_VOID(json::decode_object(value, "WorkflowOutputSelector", fields));
    return selector;
}

Json WorkflowOutputSelector::to_json() const
{
    return {{"nodeId", node_id}, {"imageIndex", or_null(image_index)}, {"role", or_null(role)}};
}

core::AppResult<WorkflowOutputMapping> WorkflowOutputMapping::decode(Value const& value)
{
    WorkflowOutputMapping mapping;
    FieldSpec const fields[] = {
        json::field("primary", mapping.primary, optional_of(WorkflowOutputSelector::decode)),
        json::field("additional", mapping.additional, list_of(WorkflowOutputSelector::decode)),
    };
    TRY_VOID(json::decode_object(value, "WorkflowOutputMapping", fields));
    return mapping;
}

Json WorkflowOutputMapping::to_json() const
{
    return {{"primary", primary ? primary->to_json() : Json(nullptr)}, {"additional", records_to_json(additional)}};
}

core::AppResult<WorkflowSpec> WorkflowSpec::decode(Value const& value)
{
    WorkflowSpec workflow;
    FieldSpec const fields[] = {
        json::field("id", workflow.id, json::read_string, Presence::Required),
        json::field("sourceEntry", workflow.source_entry, json::read_string, Presence::Required),
        json::field("replacements", workflow.replacements, record_json::read_json_map),
        json::field("outputMapping", workflow.output_mapping, WorkflowOutputMapping::decode),
        json::field("sources", workflow.sources, read_sources, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "WorkflowSpec", fields));
    return workflow;
}

Json WorkflowSpec::to_json() const
{
    return {{"id", id}, {"sourceEntry", source_entry}, {"replacements", map_to_json(replacements)},
        {"outputMapping", output_mapping.to_json()}, {"sources", records_to_json(sources)}};
}

core::AppResult<PreparationPolicy> PreparationPolicy::decode(Value const& value)
{
    PreparationPolicy policy;
    FieldSpec const fields[] = {
        json::field("strategy", policy.strategy, json::read_string, Presence::Required),
        json::field("allowBackgroundDownload", policy.allow_background_download, json::read_bool, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "PreparationPolicy", fields));
    return policy;
}

Json PreparationPolicy::to_json() const { return {{"strategy", strategy}, {"allowBackgroundDownload", allow_background_download}}; }

std::string ProductPackageManifest::package_ref() const { return fmt::format("{}@{}", id, version); }

core::AppResult<ProductPackageManifest> ProductPackageManifest::decode(Value const& value)
{
    ProductPackageManifest manifest;
    FieldSpec const fields[] = {
        json::field("id", manifest.id, json::read_string, Presence::Required),
        json::field("version", manifest.version, json::read_string, Presence::Required),
        json::field("productType", manifest.product_type, json::read_string, Presence::Required),
        json::field("runtime", manifest.runtime, RuntimeRequirement::decode, Presence::Required),
        json::field("dependencies", manifest.dependencies, DependencySpec::decode, Presence::Required),
        json::field("workflow", manifest.workflow, WorkflowSpec::decode, Presence::Required),
        json::field("preparation", manifest.preparation, PreparationPolicy::decode, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "ProductPackageManifest", fields));
    return manifest;
}

Json ProductPackageManifest::to_json() const
{
    return {{"id", id}, {"version", version}, {"productType", product_type}, {"runtime", runtime.to_json()},
        {"dependencies", dependencies.to_json()}, {"workflow", workflow.to_json()}, {"preparation", preparation.to_json()}};
}

} // namespace velmora::products
