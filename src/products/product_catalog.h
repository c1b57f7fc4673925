#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/strict_json.h"
#include "products/package_manifest.h"
#include "products/task_form.h"

// The product catalog the cloud service publishes, in the one strict form
// used for its reply, the cache file and the product commands' replies.
namespace velmora::products {

enum class ExecutionMode { Local, Cloud };

std::string_view execution_mode_text(ExecutionMode mode);

struct ProductDefinition {
    std::string product_type;
    std::string version;
    std::string name;
    std::optional<std::string> card_image_path;
    std::string product_category;
    std::optional<std::string> product_category_id;
    std::string product_domain;
    std::optional<std::string> description;
    ExecutionMode execution_mode = ExecutionMode::Local;
    std::optional<std::string> product_package_ref;
    std::optional<bool> is_multipart;
    TaskFormSchema form;
    std::optional<CloudTaskConfig> cloud_config;
    std::optional<BatchPolicy> batch_policy;
    std::optional<OutputPolicy> output_policy;
    bool list_show = true;
    std::int32_t sort_order = 0;
    std::optional<std::string> required_min_version;

    // The task's main input file: a path taken unchanged from `input`, or an
    // empty text when the input names none.
    std::string primary_file_path_from_input(nlohmann::json const& input) const;
    // Whether a cloud task of this product is uploaded as a multipart form.
    bool cloud_uses_multipart_upload() const;

    [[nodiscard]] static core::AppResult<ProductDefinition> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(ProductDefinition const&) const = default;
};

struct ProductCategoryRef {
    std::string id;
    std::string name;

    [[nodiscard]] static core::AppResult<ProductCategoryRef> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(ProductCategoryRef const&) const = default;
};

struct ProductPointsRuleRow {
    std::string product_type;
    // Empty: the product's default rule.
    std::string model_key;
    std::int32_t points_cost = 0;
    std::optional<nlohmann::json> points_cost_params;

    [[nodiscard]] static core::AppResult<ProductPointsRuleRow> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(ProductPointsRuleRow const&) const = default;
};

struct ProductCatalogSnapshot {
    std::vector<ProductDefinition> products;
    std::vector<ProductPackageManifest> product_packages;
    std::vector<std::string> categories;
    std::vector<ProductCategoryRef> product_category_refs;
    std::vector<ProductPointsRuleRow> points_rules;

    [[nodiscard]] static core::AppResult<ProductCatalogSnapshot> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(ProductCatalogSnapshot const&) const = default;
};

// Reads a whole document; any failure fails all of it, with the reader's
// message and position.
[[nodiscard]] core::AppResult<ProductCatalogSnapshot> read_catalog_snapshot(std::string_view text);
// The compact form: every declared key in declaration order, none as null.
[[nodiscard]] core::AppResult<std::string> write_catalog_snapshot(ProductCatalogSnapshot const& snapshot);

} // namespace velmora::products
