#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// Readers of the catalog's maps, beyond those of the JSON kit.
namespace velmora::products::record_json {

using infra::json::Value;

// A JSON object of texts; a repeated key keeps its last value.
core::AppResult<std::map<std::string, std::string>> read_string_map(Value const& value);
// A JSON object of free values; a repeated key keeps its last value.
core::AppResult<std::map<std::string, nlohmann::json>> read_json_map(Value const& value);

} // namespace velmora::products::record_json
