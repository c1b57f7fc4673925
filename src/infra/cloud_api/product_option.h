/*
 * Declares an option list, its items and the call that fetches it. Each record has two
 * descriptions that must agree on field names: decode reads the service's JSON with its own rules,
 * while kJson is a plain field table without readers or required marks.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "infra/config/app_config.h"
#include "infra/json/json_value.h"

namespace velmora::infra::cloud_api {

using namespace core::json_table::records;

// Label and value must be present for decode to succeed; the other two fields may be empty.
struct ProductOptionItem {
    std::string label;
    std::string value;
    std::optional<std::string> prompt_generate_rule;
    // Also read from "Category" and "类目".
    std::optional<std::string> category;

    // Fails on a missing label or value and on a category given twice, in whichever spellings.
    static core::AppResult<ProductOptionItem> decode(json::Value const& value);
    static constexpr auto kJson = json_record("ProductOptionItem", RecordLayout::Object, json_field("label", &ProductOptionItem::label),
        json_field("value", &ProductOptionItem::value), json_field("promptGenerateRule", &ProductOptionItem::prompt_generate_rule),
        json_field("category", &ProductOptionItem::category));
};

struct ProductOptionResponse {
    std::string option_key;
    std::string name;
    std::vector<ProductOptionItem> options;

    // Requires its three fields, and one invalid item fails the whole response.
    static core::AppResult<ProductOptionResponse> decode(json::Value const& value);
    static constexpr auto kJson
        = json_record("ProductOptionResponse", RecordLayout::Object, json_field("optionKey", &ProductOptionResponse::option_key),
            json_field("name", &ProductOptionResponse::name), json_field("options", &ProductOptionResponse::options));
};

// None when the key is blank (nothing is sent) or the service does not know it.
[[nodiscard]] core::AppResult<std::optional<ProductOptionResponse>> fetch_product_option(
    config::AppConfig const& config, std::string_view access_token, std::string_view option_key, std::optional<std::string_view> locale);

} // namespace velmora::infra::cloud_api
