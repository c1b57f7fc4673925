/*
 * Holds the catalog's plain data records and, inside each, the kJson table that ties its members
 * to JSON keys and readers. ProductCatalogSnapshot is the root: reading walks its table down
 * through products, packages, category references and points rules, and writing uses the same
 * tables to get back to text. A new member therefore needs a table entry as well, or it is lost
 * between the cloud reply and the cache file. Lists keep their document order, which
 * ProductManager's lookups and the pricing rely on.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"
#include "products/package_manifest.h"
#include "products/task_form.h"

// The product catalog the cloud service publishes, in the one strict form
// used for its reply, the cache file and the product commands' replies.
namespace velmora::products {

// A new mode also needs a branch in execution_mode_from_text and in execution_mode_text, whose
// fallback would otherwise write it as "local".
enum class ExecutionMode { Local, Cloud };

std::string_view execution_mode_text(ExecutionMode mode);
// A string naming the mode, or an object whose one member names it with a
// null value (the enum's externally tagged form).
core::AppResult<ExecutionMode> read_execution_mode(infra::json::Value const& value);

struct ProductDefinition {
    // The key ProductManager::get_product compares. Nothing here demands that it be unique; with
    // duplicates the first in the list is found.
    std::string product_type;
    std::string version;
    std::string name;
    std::optional<std::string> card_image_path;
    std::string product_category;
    std::optional<std::string> product_category_id;
    std::string product_domain;
    std::optional<std::string> description;
    // The key is Required, so Local is a starting value for definitions built in code, not a
    // fallback for a document that leaves the mode out.
    ExecutionMode execution_mode = ExecutionMode::Local;
    // Read as a plain string: decoding does not check that product_packages has a matching entry.
    std::optional<std::string> product_package_ref;
    // Three states: an empty optional stays distinct from an explicit false.
    std::optional<bool> is_multipart;
    TaskFormSchema form;
    std::optional<CloudTaskConfig> cloud_config;
    std::optional<BatchPolicy> batch_policy;
    std::optional<OutputPolicy> output_policy;
    // Starts as true and its key is not Required, so code that builds a definition must clear it
    // to get false.
    bool list_show = true;
    // Does not affect ProductManager's lookups, which go by position in the list.
    std::int32_t sort_order = 0;
    std::optional<std::string> required_min_version;

    // The task's main input file: a path taken unchanged from `input`, or an
    // empty text when the input names none.
    std::string primary_file_path_from_input(nlohmann::json const& input) const;
    // Whether a cloud task of this product is uploaded as a multipart form.
    bool cloud_uses_multipart_upload() const;

    // The table must stay below the members it names, because a static member's initializer can
    // only take the address of members already declared. For the same reason read_execution_mode
    // and execution_mode_text are declared ahead of the struct. The mode needs written_by because
    // its member is an enum, and the function gives the text to write for it.
    static constexpr auto kJson = json_record("ProductDefinition", RecordLayout::Object,
        json_field("productType", &ProductDefinition::product_type, infra::json::read_string, Presence::Required),
        json_field("version", &ProductDefinition::version, infra::json::read_string, Presence::Required),
        json_field("name", &ProductDefinition::name, infra::json::read_string, Presence::Required),
        json_field("cardImagePath", &ProductDefinition::card_image_path, infra::json::read_optional_string),
        json_field("productCategory", &ProductDefinition::product_category, infra::json::read_string, Presence::Required),
        json_field("productCategoryId", &ProductDefinition::product_category_id, infra::json::read_optional_string),
        json_field("productDomain", &ProductDefinition::product_domain, infra::json::read_string, Presence::Required),
        json_field("description", &ProductDefinition::description, infra::json::read_optional_string),
        json_field("executionMode", &ProductDefinition::execution_mode, read_execution_mode, Presence::Required)
            .written_by(execution_mode_text),
        json_field("productPackageRef", &ProductDefinition::product_package_ref, infra::json::read_optional_string),
        json_field("isMultipart", &ProductDefinition::is_multipart, nullable(infra::json::read_bool)),
        json_field("form", &ProductDefinition::form, read_record<TaskFormSchema>, Presence::Required),
        json_field("cloudConfig", &ProductDefinition::cloud_config, nullable(read_record<CloudTaskConfig>)),
        json_field("batchPolicy", &ProductDefinition::batch_policy, nullable(read_record<BatchPolicy>)),
        json_field("outputPolicy", &ProductDefinition::output_policy, nullable(read_record<OutputPolicy>)),
        json_field("listShow", &ProductDefinition::list_show, infra::json::read_bool),
        json_field("sortOrder", &ProductDefinition::sort_order, infra::json::read_i32),
        json_field("requiredMinVersion", &ProductDefinition::required_min_version, infra::json::read_optional_string));
    bool operator==(ProductDefinition const&) const = default;
};

struct ProductCategoryRef {
    std::string id;
    std::string name;

    static constexpr auto kJson = json_record("ProductCategoryRef", RecordLayout::Object,
        json_field("id", &ProductCategoryRef::id, infra::json::read_string, Presence::Required),
        json_field("name", &ProductCategoryRef::name, infra::json::read_string, Presence::Required));
    bool operator==(ProductCategoryRef const&) const = default;
};

// One price entry, for a product type together with a model key. Rows are handed to
// points_cost_from_rules as a list, in catalog order.
struct ProductPointsRuleRow {
    std::string product_type;
    // Empty: the product's default rule.
    std::string model_key;
    // Signed, and read without a lower limit here; the floor at 0 belongs to the computed price in
    // points_cost_from_rules.
    std::int32_t points_cost = 0;
    // Kept as raw JSON through read_any, so parameters of an unexpected shape do not make the
    // whole catalog fail; the pricing code interprets them.
    std::optional<nlohmann::json> points_cost_params;

    static constexpr auto kJson = json_record("ProductPointsRuleRow", RecordLayout::Object,
        json_field("productType", &ProductPointsRuleRow::product_type, infra::json::read_string, Presence::Required),
        json_field("modelKey", &ProductPointsRuleRow::model_key, infra::json::read_string, Presence::Required),
        json_field("pointsCost", &ProductPointsRuleRow::points_cost, infra::json::read_i32, Presence::Required),
        json_field("pointsCostParams", &ProductPointsRuleRow::points_cost_params, nullable(read_any)));
    // An empty points_cost_params and one holding a JSON null compare unequal, since only the
    // second optional has a value.
    bool operator==(ProductPointsRuleRow const&) const = default;
};

// The unit that is fetched, cached, filtered and persisted as a whole. Two of its lists are
// Required, so {"products": [], "productPackages": []} is enough for a valid document.
struct ProductCatalogSnapshot {
    std::vector<ProductDefinition> products;
    // Order matters: when two packages set the same runtime variable,
    // runtime_env_overrides_from_product_packages keeps the value of the later one.
    std::vector<ProductPackageManifest> product_packages;
    std::vector<std::string> categories;
    std::vector<ProductCategoryRef> product_category_refs;
    std::vector<ProductPointsRuleRow> points_rules;

    static constexpr auto kJson = json_record("ProductCatalogSnapshot", RecordLayout::Object,
        json_field("products", &ProductCatalogSnapshot::products, list_of(read_record<ProductDefinition>), Presence::Required),
        json_field(
            "productPackages", &ProductCatalogSnapshot::product_packages, list_of(read_record<ProductPackageManifest>), Presence::Required),
        json_field("categories", &ProductCatalogSnapshot::categories, infra::json::read_string_list),
        json_field("productCategoryRefs", &ProductCatalogSnapshot::product_category_refs, list_of(read_record<ProductCategoryRef>)),
        json_field("pointsRules", &ProductCatalogSnapshot::points_rules, list_of(read_record<ProductPointsRuleRow>)));
    // Lists compare element by element, so the same products in another order make an unequal
    // snapshot.
    bool operator==(ProductCatalogSnapshot const&) const = default;
};

// Reads a whole document; any failure fails all of it, with the reader's
// message and position.
[[nodiscard]] core::AppResult<ProductCatalogSnapshot> read_catalog_snapshot(std::string_view text);
// The compact form: every declared key in declaration order, none as null.
[[nodiscard]] core::AppResult<std::string> write_catalog_snapshot(ProductCatalogSnapshot const& snapshot);

} // namespace velmora::products
