#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// Reading and writing helpers of the catalog's records beyond those of the
// JSON kit: maps by key, and numbers written as null when JSON cannot hold them.
namespace velmora::products::record_json {

using infra::json::Value;

// A JSON object of texts; a repeated key keeps its last value.
core::AppResult<std::map<std::string, std::string>> read_string_map(Value const& value);
// A JSON object of free values; a repeated key keeps its last value.
core::AppResult<std::map<std::string, nlohmann::json>> read_json_map(Value const& value);

// Writing: a number that cannot be held as JSON, or none, is null.
nlohmann::ordered_json number_or_null(std::optional<double> const& value);

} // namespace velmora::products::record_json
