#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "products/product_catalog.h"

// The points price of a cloud task, from the catalog's points rules and the
// task's input. Never fails: unreadable values fall back to a factor of 1.
namespace velmora::products {

// The number of detail screens ordered, 1 to 15.
std::int32_t detail_screen_count_from_json_value(nlohmann::json const& value);

// The price under `rules` (in catalog order), never below 0.
std::int32_t points_cost_from_rules(
    std::span<ProductPointsRuleRow const> rules, std::string_view product_type, std::string_view model_key, nlohmann::json const& input);

} // namespace velmora::products
