/*
 * Builds the prompt graph that a local task sends to ComfyUI. It finds the task's package, reads
 * its installed workflow file, takes the "prompt" member and fills the placeholders from a table
 * made for this task. The table is layered, with later layers overwriting earlier ones: task
 * input, package replacements, fixed keys.
 */
#include "core/execution/workflow_renderer.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/replace_all.h"
#include "core/execution/executor_texts.h"
#include "core/execution/local_package.h"
#include "infra/comfyui/replace_placeholders.h"
#include "infra/config/app_paths.h"
#include "infra/file_bytes.h"
#include "infra/json/strict_json.h"

namespace velmora::core::executor {

namespace {

inline constexpr std::string_view kInstalledWorkflowFolder = "product-packages";
inline constexpr std::string_view kInstalledWorkflowFile = "workspace.json";

// A package value that is its own placeholder is a default the input overrides.
bool is_own_placeholder(nlohmann::json const& value, std::string_view key)
{
    if (!value.is_string())
        return false;
    auto const& text = value.get_ref<std::string const&>();
    // For the key "seed", both "${seed}" and "{{seed}}" count. The whole string must match, so
    // "x${seed}" is an ordinary value.
    return text == "${" + std::string(key) + "}" || text == "{{" + std::string(key) + "}}";
}

infra::comfyui::ReplacementTable replacement_table(
    products::WorkflowSpec const& workflow, Task const& task, std::string_view uploaded_image_name)
{
    infra::comfyui::ReplacementTable table;
    if (task.input.is_object()) {
        for (auto const& [key, value] : task.input.items())
            table[key] = value;
    }
    for (auto const& [key, value] : workflow.replacements) {
        auto expanded = expand_replacement_value(value, task);
        // With an input seed of 5, a package value "${seed}" leaves the 5 in place, while a
        // package value of 7 overwrites it. Without an input value the placeholder text itself
        // becomes the entry.
        if (is_own_placeholder(expanded, key) && table.contains(key))
            continue;
        table[key] = std::move(expanded);
    }
    // The fixed keys come last so that neither the input nor the package can change them, for
    // instance to point the output prefix at another task.
    table["image"] = std::string(uploaded_image_name);
    table["task_id"] = task.id;
    table["product_type"] = task.product_type;
    // Dots become folders: product type "a.b" and task id "7" give "velmora/a/b/7".
    table["output_prefix"] = fmt::format("velmora/{}/{}", replace_all(task.product_type, ".", "/"), task.id);
    return table;
}

} // namespace

nlohmann::json expand_replacement_value(nlohmann::json const& value, Task const& task)
{
    if (value.is_string())
        return replace_all(replace_all(value.get_ref<std::string const&>(), "${taskId}", task.id), "${productType}", task.product_type);
    if (value.is_array() || value.is_object()) {
        // Works on a copy and recurses into the children, so the package's own values stay
        // unchanged for the next task. Object keys are not expanded.
        auto copy = value;
        for (auto& child : copy)
            child = expand_replacement_value(child, task);
        return copy;
    }
    return value;
}

AppResult<nlohmann::json> build_prompt(
    products::ProductManager const& catalog, infra::config::AppConfig const& config, Task const& task, std::string_view uploaded_image_name)
{
    auto const local = TRY(find_local_package(catalog, task.product_type));
    auto const& package = local.package;
    auto const workflow_path = infra::config::resolve_app_relative_path(config.runtime.data_root) / kInstalledWorkflowFolder
        / package.workflow.source_entry / kInstalledWorkflowFile;
    auto text = infra::read_file_bytes(workflow_path);
    if (!text)
        return format_error(kErrorReadWorkflow, workflow_path.string(), text.error().message);
    auto document = TRY(infra::json::parse(*text));
    // A repeated key keeps its last value, as everywhere else.
    infra::json::Value const* prompt = nullptr;
    // A document whose root is no object leaves `prompt` null and ends in the same error as a
    // missing member.
    if (auto const* members = document.as_object()) {
        for (auto const& member : *members) {
            if (member.key == "prompt")
                prompt = &member.value;
        }
    }
    if (!prompt)
        return format_error(kErrorMissingPromptRoot, package.workflow.id);

    // `prompt` points into `document`, which must live until this conversion. The parentheses
    // matter: with braces, nlohmann::json can wrap the value in a one-element array.
    nlohmann::json graph(prompt->to_sorted_nlohmann());
    // Filling happens on the parsed graph rather than on the text, so quotes or backslashes in a
    // value cannot break the JSON.
    infra::comfyui::replace_placeholders(graph, replacement_table(package.workflow, task, uploaded_image_name));
    return graph;
}

} // namespace velmora::core::executor
