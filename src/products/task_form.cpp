/*
 * Converts a product's form, cloud, batch and output records from JSON and back. A decode binds a
 * table of field specs to the members of a fresh record, lets the object decoder fill it, and
 * returns either the record or the error. The form nests: the schema reads its fields, and a field
 * reads its options. Writing keeps the key of an absent optional as null, except for
 * "userLevelOnly" and "default", which are left out.
 */
#include "products/task_form.h"

#include <cmath>

#include "infra/json/field_readers.h"
#include "products/record_json.h"

namespace velmora::products {

namespace json = infra::json;
using json::FieldSpec;
using json::Presence;
using json::Value;
using record_json::list_of;
using record_json::optional_of;
using record_json::or_null;
using Json = nlohmann::ordered_json;

namespace {

// Null (for an optional key) and absence are the same: nothing.
auto const read_optional_text = json::read_optional_string;
auto const read_optional_flag = optional_of(json::read_bool);
auto const read_optional_number = optional_of(json::read_f64);
// Even where any JSON value is allowed, an explicit null is taken as nothing, so after decoding it
// cannot be told from a missing key.
auto const read_optional_free = optional_of(record_json::read_any_json);

// A number that cannot be held as JSON is written as null.
Json number_or_null(std::optional<double> const& value)
{
    // Tests presence, not truth: 0 is written as 0, while NaN and the infinities, which JSON
    // cannot express, become null.
    if (!value || !std::isfinite(*value))
        return nullptr;
    return *value;
}

} // namespace

core::AppResult<TaskFormOption> TaskFormOption::decode(Value const& value)
{
    TaskFormOption option;
    // The specs refer to members of `option`, so the record must exist before the table and stay
    // in place until decoding is done.
    FieldSpec const fields[] = {
        json::field("label", option.label, json::read_string, Presence::Required),
        json::field("value", option.value, json::read_string, Presence::Required),
        json::field("userLevelOnly", option.user_level_only, optional_of(list_of(record_json::read_any_json))),
    };
    // Leaves with the error before the record is returned, so a half-filled option does not reach
    // the caller.
    TRY_VOID(json::decode_object(value, "TaskFormOption", fields));
    return option;
}

Json TaskFormOption::to_json() const
{
    Json out = {{"label", label}, {"value", value}};
    // An empty list counts as present and is written as []; an absent one drops the key.
    if (user_level_only)
        out["userLevelOnly"] = *user_level_only;
    return out;
}

core::AppResult<TaskFormField> TaskFormField::decode(Value const& value)
{
    TaskFormField field;
    // The first four keys must be present. The others may be missing or null and then leave their
    // member empty.
    FieldSpec const fields[] = {
        json::field("key", field.key, json::read_string, Presence::Required),
        json::field("label", field.label, json::read_string, Presence::Required),
        json::field("type", field.type, json::read_string, Presence::Required),
        json::field("required", field.required, json::read_bool, Presence::Required),
        json::field("default", field.default_value, read_optional_free),
        json::field("placeholder", field.placeholder, read_optional_text),
        json::field("options", field.options, optional_of(list_of(TaskFormOption::decode))),
        json::field("multiple", field.multiple, read_optional_flag),
        json::field("fileExt", field.file_ext, optional_of(json::read_string_list)),
        json::field("maxFileSize", field.max_file_size, read_optional_number),
        json::field("onlyCustomDirectory", field.only_custom_directory, read_optional_flag),
        json::field("min", field.min, read_optional_number),
        json::field("max", field.max, read_optional_number),
        json::field("step", field.step, read_optional_number),
        json::field("dependsOn", field.depends_on, read_optional_text),
        json::field("optionsByModel", field.options_by_model, read_optional_free),
        json::field("defaultByModel", field.default_by_model, read_optional_free),
    };
    TRY_VOID(json::decode_object(value, "TaskFormField", fields));
    return field;
}

// The JSON type keeps insertion order, so the order of these statements is the order of the
// written keys. Moving a line changes the text produced.
Json TaskFormField::to_json() const
{
    Json out = {{"key", key}, {"label", label}, {"type", type}, {"required", required}};
    // When set, "default" lands between "required" and "placeholder". When absent no key is
    // written, unlike the two by-model values below, which become null.
    if (default_value)
        out["default"] = *default_value;
    out["placeholder"] = or_null(placeholder);
    // An empty list is still handed to the records writer; only an absent one becomes null.
    // Json(nullptr) gives both branches the same type.
    out["options"] = options ? record_json::records_to_json(*options) : Json(nullptr);
    out["multiple"] = or_null(multiple);
    out["fileExt"] = or_null(file_ext);
    // The four numbers take this writer instead of `or_null` because a double may hold a
    // non-finite value.
    out["maxFileSize"] = number_or_null(max_file_size);
    out["onlyCustomDirectory"] = or_null(only_custom_directory);
    out["min"] = number_or_null(min);
    out["max"] = number_or_null(max);
    out["step"] = number_or_null(step);
    out["dependsOn"] = or_null(depends_on);
    out["optionsByModel"] = or_null(options_by_model);
    out["defaultByModel"] = or_null(default_by_model);
    return out;
}

core::AppResult<TaskFormSchema> TaskFormSchema::decode(Value const& value)
{
    TaskFormSchema schema;
    // This single entry decodes the whole form: the list reader calls TaskFormField::decode for
    // the elements, and that one calls TaskFormOption::decode.
    FieldSpec const fields[] = {
        json::field("fields", schema.fields, list_of(TaskFormField::decode), Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "TaskFormSchema", fields));
    return schema;
}

// The inner pair starts with a string, so the JSON library builds an object, {"fields": [...]},
// and not a nested array.
Json TaskFormSchema::to_json() const { return {{"fields", record_json::records_to_json(fields)}}; }

core::AppResult<CloudTaskConfig> CloudTaskConfig::decode(Value const& value)
{
    CloudTaskConfig config;
    FieldSpec const fields[] = {
        json::field("provider", config.provider, json::read_string, Presence::Required),
        json::field("operation", config.operation, json::read_string, Presence::Required),
        json::field("resultMode", config.result_mode, json::read_string, Presence::Required),
        json::field("mockOutput", config.mock_output, read_optional_free),
        json::field("isMultipart", config.is_multipart, read_optional_flag),
    };
    TRY_VOID(json::decode_object(value, "CloudTaskConfig", fields));
    return config;
}

// Both optional values keep their key here: a config without them ends in "mockOutput": null,
// "isMultipart": null.
Json CloudTaskConfig::to_json() const
{
    return {{"provider", provider}, {"operation", operation}, {"resultMode", result_mode}, {"mockOutput", or_null(mock_output)},
        {"isMultipart", or_null(is_multipart)}};
}

core::AppResult<BatchPolicy> BatchPolicy::decode(Value const& value)
{
    BatchPolicy policy;
    // No key is required, so {} decodes to a policy with nothing set.
    FieldSpec const fields[] = {
        json::field("enabled", policy.enabled, read_optional_flag),
        json::field("inputField", policy.input_field, read_optional_text),
        json::field("sourceField", policy.source_field, read_optional_text),
        json::field("splitMode", policy.split_mode, read_optional_text),
    };
    TRY_VOID(json::decode_object(value, "BatchPolicy", fields));
    return policy;
}

// A policy read from {} is written with four nulls; reading that back gives an equal policy, as
// null and absence decode alike.
Json BatchPolicy::to_json() const
{
    return {{"enabled", or_null(enabled)}, {"inputField", or_null(input_field)}, {"sourceField", or_null(source_field)},
        {"splitMode", or_null(split_mode)}};
}

core::AppResult<OutputPolicy> OutputPolicy::decode(Value const& value)
{
    OutputPolicy policy;
    FieldSpec const fields[] = {
        json::field("enabled", policy.enabled, read_optional_flag),
        json::field("directoryField", policy.directory_field, read_optional_text),
        json::field("fileNameTemplate", policy.file_name_template, read_optional_text),
    };
    TRY_VOID(json::decode_object(value, "OutputPolicy", fields));
    return policy;
}

// An absent "enabled" is written as null and not as false, so the reader of the text can still
// tell "not said" from "off".
Json OutputPolicy::to_json() const
{
    return {{"enabled", or_null(enabled)}, {"directoryField", or_null(directory_field)}, {"fileNameTemplate", or_null(file_name_template)}};
}

} // namespace velmora::products
