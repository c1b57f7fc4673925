#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::infra::comfyui {

// Placeholder key -> value, keys in byte order.
using ReplacementTable = std::map<std::string, nlohmann::json>;

// The key of a text that is exactly "{{key}}" or "${key}"; nothing is trimmed
// and the key may be empty.
std::optional<std::string_view> placeholder_key(std::string_view text);

// Replaces, at any depth, every string value (never an object key) that is a
// placeholder with a key in `table` by a copy of that value, whatever its
// type. Inserted values are not searched again.
void replace_placeholders(nlohmann::json& graph, ReplacementTable const& table);

} // namespace velmora::infra::comfyui
