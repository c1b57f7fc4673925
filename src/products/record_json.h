#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// Reading and writing helpers shared by the catalog's records: strict field
// readers beyond the scalar ones, and the free JSON values that the catalog
// carries with their object keys in ascending byte order.
namespace velmora::products::record_json {

using infra::json::Value;

// `message` followed by " at line {} column {}" when the position is known.
std::unexpected<core::AppError> error_at(std::string message, std::optional<infra::json::Position> position);

// "invalid type: {found}, expected {expected}" at the value's position.
std::unexpected<core::AppError> invalid_type(Value const& value, std::string_view expected);

// A free JSON value as held: objects sorted by key, a repeated key keeping its
// last value, integers exact.
nlohmann::json to_sorted_json(Value const& value);
core::AppResult<nlohmann::json> read_any_json(Value const& value);

// A JSON integer literal from -2147483648 to 2147483647; fractions and
// exponents are refused even when whole.
core::AppResult<std::int32_t> read_i32(Value const& value);

// A JSON object of texts; a repeated key keeps its last value.
core::AppResult<std::map<std::string, std::string>> read_string_map(Value const& value);
// A JSON object of free values; a repeated key keeps its last value.
core::AppResult<std::map<std::string, nlohmann::json>> read_json_map(Value const& value);

template <class Reader>
using read_type = typename std::invoke_result_t<Reader const&, Value const&>::value_type;

// A JSON array whose every element `reader` accepts; the first failing
// element fails the list.
template <class Reader>
constexpr auto list_of(Reader reader)
{
    return [reader](Value const& value) -> core::AppResult<std::vector<read_type<Reader>>> {
        auto const* items = value.as_array();
        if (items == nullptr)
            return invalid_type(value, "a sequence");
        std::vector<read_type<Reader>> result;
        result.reserve(items->size());
        for (auto const& item : *items)
            result.push_back(TRY(reader(item)));
        return result;
    };
}

// Writing: a number that cannot be held as JSON, or none, is null.
nlohmann::ordered_json number_or_null(std::optional<double> const& value);

} // namespace velmora::products::record_json
