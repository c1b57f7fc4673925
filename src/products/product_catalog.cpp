#include "products/product_catalog.h"

#include <fmt/format.h>

#include "infra/json/field_readers.h"
#include "products/record_json.h"

namespace velmora::products {

namespace json = infra::json;
using json::FieldSpec;
using json::Presence;
using json::Value;
using record_json::error_at;
using record_json::list_of;
using record_json::optional_of;
using record_json::or_null;
using record_json::records_to_json;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kLocal = "local";
constexpr std::string_view kCloud = "cloud";
constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected `local` or `cloud`";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedUnitVariant = "unit variant";

std::optional<ExecutionMode> execution_mode_from_text(std::string_view text)
{
    if (text == kLocal)
        return ExecutionMode::Local;
    if (text == kCloud)
        return ExecutionMode::Cloud;
    return std::nullopt;
}

// A string naming the mode, or an object whose one member names it with a
// null value (the enum's externally tagged form).
core::AppResult<ExecutionMode> read_execution_mode(Value const& value)
{
    if (auto const* text = value.as_string()) {
        if (auto mode = execution_mode_from_text(*text))
            return *mode;
        return error_at(fmt::format(fmt::runtime(kUnknownVariant), *text), value.end_position());
    }
    auto const* members = value.as_object();
    if (members == nullptr || members->size() != 1)
        return error_at(std::string(kExpectedValue), value.begin_position());
    auto const& member = members->front();
    auto mode = execution_mode_from_text(member.key);
    if (!mode)
        return error_at(fmt::format(fmt::runtime(kUnknownVariant), member.key), member.key_position);
    if (!member.value.is_null())
        return record_json::invalid_type(member.value, kExpectedUnitVariant);
    return *mode;
}

} // namespace

std::string_view execution_mode_text(ExecutionMode mode) { return mode == ExecutionMode::Cloud ? kCloud : kLocal; }

core::AppResult<ProductDefinition> ProductDefinition::decode(Value const& value)
{
    ProductDefinition product;
    FieldSpec const fields[] = {
        json::field("productType", product.product_type, json::read_string, Presence::Required),
        json::field("version", product.version, json::read_string, Presence::Required),
        json::field("name", product.name, json::read_string, Presence::Required),
        json::field("cardImagePath", product.card_image_path, json::read_optional_string),
        json::field("productCategory", product.product_category, json::read_string, Presence::Required),
        json::field("productCategoryId", product.product_category_id, json::read_optional_string),
        json::field("productDomain", product.product_domain, json::read_string, Presence::Required),
        json::field("description", product.description, json::read_optional_string),
        json::field("executionMode", product.execution_mode, read_execution_mode, Presence::Required),
        json::field("productPackageRef", product.product_package_ref, json::read_optional_string),
        json::field("isMultipart", product.is_multipart, optional_of(json::read_bool)),
        json::field("form", product.form, TaskFormSchema::decode, Presence::Required),
        json::field("cloudConfig", product.cloud_config, optional_of(CloudTaskConfig::decode)),
        json::field("batchPolicy", product.batch_policy, optional_of(BatchPolicy::decode)),
        json::field("outputPolicy", product.output_policy, optional_of(OutputPolicy::decode)),
        json::field("listShow", product.list_show, json::read_bool),
        json::field("sortOrder", product.sort_order, record_json::read_i32),
        json::field("requiredMinVersion", product.required_min_version, json::read_optional_string),
    };
    TRY_VOID(json::decode_object(value, "ProductDefinition", fields));
    return product;
}

Json ProductDefinition::to_json() const
{
    return {{"productType", product_type}, {"version", version}, {"name", name}, {"cardImagePath", or_null(card_image_path)},
        {"productCategory", product_category}, {"productCategoryId", or_null(product_category_id)}, {"productDomain", product_domain},
        {"description", or_null(description)}, {"executionMode", execution_mode_text(execution_mode)},
        {"productPackageRef", or_null(product_package_ref)}, {"isMultipart", or_null(is_multipart)}, {"form", form.to_json()},
        {"cloudConfig", cloud_config ? cloud_config->to_json() : Json(nullptr)},
        {"batchPolicy", batch_policy ? batch_policy->to_json() : Json(nullptr)},
        {"outputPolicy", output_policy ? output_policy->to_json() : Json(nullptr)}, {"listShow", list_show}, {"sortOrder", sort_order},
        {"requiredMinVersion", or_null(required_min_version)}};
}

core::AppResult<ProductCategoryRef> ProductCategoryRef::decode(Value const& value)
{
    ProductCategoryRef ref;
    FieldSpec const fields[] = {
        json::field("id", ref.id, json::read_string, Presence::Required),
        json::field("name", ref.name, json::read_string, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "ProductCategoryRef", fields));
    return ref;
}

Json ProductCategoryRef::to_json() const { return {{"id", id}, {"name", name}}; }

core::AppResult<ProductPointsRuleRow> ProductPointsRuleRow::decode(Value const& value)
{
    ProductPointsRuleRow rule;
    FieldSpec const fields[] = {
        json::field("productType", rule.product_type, json::read_string, Presence::Required),
        json::field("modelKey", rule.model_key, json::read_string, Presence::Required),
        json::field("pointsCost", rule.points_cost, record_json::read_i32, Presence::Required),
        json::field("pointsCostParams", rule.points_cost_params, optional_of(record_json::read_any_json)),
    };
    TRY_VOID(json::decode_object(value, "ProductPointsRuleRow", fields));
    return rule;
}

Json ProductPointsRuleRow::to_json() const
{
    return {{"productType", product_type}, {"modelKey", model_key}, {"pointsCost", points_cost},
        {"pointsCostParams", or_null(points_cost_params)}};
}

core::AppResult<ProductCatalogSnapshot> ProductCatalogSnapshot::decode(Value const& value)
{
    ProductCatalogSnapshot snapshot;
    FieldSpec const fields[] = {
        json::field("products", snapshot.products, list_of(ProductDefinition::decode), Presence::Required),
        json::field("productPackages", snapshot.product_packages, list_of(ProductPackageManifest::decode), Presence::Required),
        json::field("categories", snapshot.categories, json::read_string_list),
        json::field("productCategoryRefs", snapshot.product_category_refs, list_of(ProductCategoryRef::decode)),
        json::field("pointsRules", snapshot.points_rules, list_of(ProductPointsRuleRow::decode)),
    };
    TRY_VOID(json::decode_object(value, "ProductCatalogSnapshot", fields));
    return snapshot;
}

Json ProductCatalogSnapshot::to_json() const
{
    return {{"products", records_to_json(products)}, {"productPackages", records_to_json(product_packages)}, {"categories", categories},
        {"productCategoryRefs", records_to_json(product_category_refs)}, {"pointsRules", records_to_json(points_rules)}};
}

core::AppResult<ProductCatalogSnapshot> read_catalog_snapshot(std::string_view text)
{
    return json::decode_text(text, ProductCatalogSnapshot::decode);
}

core::AppResult<std::string> write_catalog_snapshot(ProductCatalogSnapshot const& snapshot)
{
    try {
        return snapshot.to_json().dump();
    } catch (nlohmann::json::exception const& error) {
        return core::app_error(error.what());
    }
}

} // namespace velmora::products
