/*
 * Defines the form and policy records as plain values, each with a compile-time table that ties a
 * JSON key to a member, a reader and, where needed, the demand that the key be present. A schema
 * owns its fields and a field owns its options, so copying a schema copies the whole tree.
 * Optional members keep "not given" apart from false, zero and empty, and code that reads them
 * relies on that difference.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/json/json_record.h"
#include "products/record_json.h"

// A product's input form and its cloud, batch and output policies, as the
// catalog carries them. Texts are kept exactly as sent; free JSON values keep
// their objects sorted by key.
namespace velmora::products {

using namespace infra::json::records;

// One choice of a form field, held by value in the field's `options`.
struct TaskFormOption {
    std::string label;
    std::string value;
    // Left out of the written form when absent.
    std::optional<std::vector<nlohmann::json>> user_level_only;

    // `nullable` wraps the list and not its elements, so null in place of the list means absent,
    // while a null inside the list is an element like others.
    static constexpr auto kJson = json_record("TaskFormOption", RecordLayout::Object,
        json_field("label", &TaskFormOption::label, infra::json::read_string, Presence::Required),
        json_field("value", &TaskFormOption::value, infra::json::read_string, Presence::Required),
        json_field("userLevelOnly", &TaskFormOption::user_level_only, nullable(list_of(read_any))).omitted_when_empty());
    bool operator==(TaskFormOption const&) const = default;
};

// One input of the form. Its first four members must be given; the rest describe limits, choices
// and links to other inputs and may be absent.
struct TaskFormField {
    std::string key;
    std::string label;
    // Kept as free text, not as an enum. ProductDefinition::cloud_uses_multipart_upload compares
    // it trimmed and without regard to ASCII case to find file fields.
    std::string type;
    // The initial value matters to records built in code; one read from JSON must carry the key.
    bool required = false;
    // Left out of the written form when absent.
    std::optional<nlohmann::json> default_value;
    // From here down an absent member is written as null, unlike `default_value`, whose key
    // disappears.
    std::optional<std::string> placeholder;
    // No list and an empty list are different values, in comparison as well as when written.
    std::optional<std::vector<TaskFormOption>> options;
    std::optional<bool> multiple;
    std::optional<std::vector<std::string>> file_ext;
    std::optional<double> max_file_size;
    std::optional<bool> only_custom_directory;
    // Each bound stands alone: one may be set while the other is absent, and a bound of 0 is a
    // real bound, not a missing one.
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    std::optional<std::string> depends_on;
    std::optional<nlohmann::json> options_by_model;
    std::optional<nlohmann::json> default_by_model;

    // The keys are the catalog's spelling and differ from the member names, as in "default" for
    // `default_value`. Renaming a member leaves the JSON alone; changing a key string changes the
    // format. The doubles name their own writer, since a non-finite number has no JSON form.
    static constexpr auto kJson = json_record("TaskFormField", RecordLayout::Object,
        json_field("key", &TaskFormField::key, infra::json::read_string, Presence::Required),
        json_field("label", &TaskFormField::label, infra::json::read_string, Presence::Required),
        json_field("type", &TaskFormField::type, infra::json::read_string, Presence::Required),
        json_field("required", &TaskFormField::required, infra::json::read_bool, Presence::Required),
        json_field("default", &TaskFormField::default_value, nullable(read_any)).omitted_when_empty(),
        json_field("placeholder", &TaskFormField::placeholder, infra::json::read_optional_string),
        json_field("options", &TaskFormField::options, nullable(list_of(read_record<TaskFormOption>))),
        json_field("multiple", &TaskFormField::multiple, infra::json::read_optional_bool),
        json_field("fileExt", &TaskFormField::file_ext, nullable(infra::json::read_string_list)),
        json_field("maxFileSize", &TaskFormField::max_file_size, nullable(infra::json::read_f64))
            .written_by(core::json_table::number_or_null),
        json_field("onlyCustomDirectory", &TaskFormField::only_custom_directory, infra::json::read_optional_bool),
        json_field("min", &TaskFormField::min, nullable(infra::json::read_f64)).written_by(core::json_table::number_or_null),
        json_field("max", &TaskFormField::max, nullable(infra::json::read_f64)).written_by(core::json_table::number_or_null),
        json_field("step", &TaskFormField::step, nullable(infra::json::read_f64)).written_by(core::json_table::number_or_null),
        json_field("dependsOn", &TaskFormField::depends_on, infra::json::read_optional_string),
        json_field("optionsByModel", &TaskFormField::options_by_model, nullable(read_any)),
        json_field("defaultByModel", &TaskFormField::default_by_model, nullable(read_any)));
    // Compares member by member: an absent optional equals another absent one but not an empty
    // text or list. A NaN in one of the doubles makes a field unequal even to its own copy.
    bool operator==(TaskFormField const&) const = default;
};

struct TaskFormSchema {
    std::vector<TaskFormField> fields;

    // "fields" is required, so an object without it is an error and not an empty form.
    static constexpr auto kJson = json_record("TaskFormSchema", RecordLayout::Object,
        json_field("fields", &TaskFormSchema::fields, list_of(read_record<TaskFormField>), Presence::Required));
    bool operator==(TaskFormSchema const&) const = default;
};

// How a product's task is run in the cloud. The three texts must be given and are not checked
// against known values here.
struct CloudTaskConfig {
    std::string provider;
    std::string operation;
    std::string result_mode;
    std::optional<nlohmann::json> mock_output;
    // Three states: cloud_uses_multipart_upload obeys true or false, but goes on to look at the
    // form's field types when this is absent. It is asked after the product's own flag.
    std::optional<bool> is_multipart;

    static constexpr auto kJson = json_record("CloudTaskConfig", RecordLayout::Object,
        json_field("provider", &CloudTaskConfig::provider, infra::json::read_string, Presence::Required),
        json_field("operation", &CloudTaskConfig::operation, infra::json::read_string, Presence::Required),
        json_field("resultMode", &CloudTaskConfig::result_mode, infra::json::read_string, Presence::Required),
        json_field("mockOutput", &CloudTaskConfig::mock_output, nullable(read_any)),
        json_field("isMultipart", &CloudTaskConfig::is_multipart, infra::json::read_optional_bool));
    bool operator==(CloudTaskConfig const&) const = default;
};

// Names the input keys a batch works on.
struct BatchPolicy {
    std::optional<bool> enabled;
    // Second choice for the key that holds the primary file, used when `source_field` is absent or
    // empty.
    std::optional<std::string> input_field;
    // First choice for that key in ProductDefinition::primary_file_path_from_input; an empty text
    // counts as not given.
    std::optional<std::string> source_field;
    std::optional<std::string> split_mode;

    // No key is required: an empty object gives a policy with all members absent, which is not the
    // same as having no policy.
    static constexpr auto kJson
        = json_record("BatchPolicy", RecordLayout::Object, json_field("enabled", &BatchPolicy::enabled, infra::json::read_optional_bool),
            json_field("inputField", &BatchPolicy::input_field, infra::json::read_optional_string),
            json_field("sourceField", &BatchPolicy::source_field, infra::json::read_optional_string),
            json_field("splitMode", &BatchPolicy::split_mode, infra::json::read_optional_string));
    bool operator==(BatchPolicy const&) const = default;
};

// Where results go and how their files are named, as far as the catalog says.
struct OutputPolicy {
    // Left absent when not sent, so whoever reads it must choose what a missing value means.
    std::optional<bool> enabled;
    std::optional<std::string> directory_field;
    std::optional<std::string> file_name_template;

    static constexpr auto kJson
        = json_record("OutputPolicy", RecordLayout::Object, json_field("enabled", &OutputPolicy::enabled, infra::json::read_optional_bool),
            json_field("directoryField", &OutputPolicy::directory_field, infra::json::read_optional_string),
            json_field("fileNameTemplate", &OutputPolicy::file_name_template, infra::json::read_optional_string));
    bool operator==(OutputPolicy const&) const = default;
};

} // namespace velmora::products
