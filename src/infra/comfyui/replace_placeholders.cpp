/*
 * Walks a JSON graph depth first and swaps placeholder strings in place; arrays and objects are
 * descended into, while numbers, booleans and null stay as they are.
 */
#include "infra/comfyui/replace_placeholders.h"

namespace velmora::infra::comfyui {

std::optional<std::string_view> placeholder_key(std::string_view text)
{
    // "{{seed}}" has 8 characters, so substr(2, 4) yields "seed".
    if (text.size() >= 4 && text.starts_with("{{") && text.ends_with("}}"))
        return text.substr(2, text.size() - 4);
    if (text.size() >= 3 && text.starts_with("${") && text.ends_with("}"))
        return text.substr(2, text.size() - 3);
    return std::nullopt;
}

void replace_placeholders(nlohmann::json& graph, ReplacementTable const& table)
{
    if (graph.is_string()) {
        auto key = placeholder_key(graph.get_ref<std::string const&>());
        if (!key)
            return;
        // `key` views the string inside `graph`, so the lookup copies it and nothing may use it
        // after the assignment.
        if (auto found = table.find(std::string(*key)); found != table.end())
            graph = found->second;
        return;
    }
    if (graph.is_array() || graph.is_object()) {
        for (auto& child : graph)
            replace_placeholders(child, table);
    }
}

} // namespace velmora::infra::comfyui
