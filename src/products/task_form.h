#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// A product's input form and its cloud, batch and output policies, as the
// catalog carries them. Texts are kept exactly as sent; free JSON values keep
// their objects sorted by key.
namespace velmora::products {

struct TaskFormOption {
    std::string label;
    std::string value;
    // Left out of the written form when absent.
    std::optional<std::vector<nlohmann::json>> user_level_only;

    [[nodiscard]] static core::AppResult<TaskFormOption> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(TaskFormOption const&) const = default;
};

struct TaskFormField {
    std::string key;
    std::string label;
    std::string type;
    bool required = false;
    // Left out of the written form when absent.
    std::optional<nlohmann::json> default_value;
    std::optional<std::string> placeholder;
    std::optional<std::vector<TaskFormOption>> options;
    std::optional<bool> multiple;
    std::optional<std::vector<std::string>> file_ext;
    std::optional<double> max_file_size;
    std::optional<bool> only_custom_directory;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    std::optional<std::string> depends_on;
    std::optional<nlohmann::json> options_by_model;
    std::optional<nlohmann::json> default_by_model;

    [[nodiscard]] static core::AppResult<TaskFormField> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(TaskFormField const&) const = default;
};

struct TaskFormSchema {
    std::vector<TaskFormField> fields;

    [[nodiscard]] static core::AppResult<TaskFormSchema> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(TaskFormSchema const&) const = default;
};

struct CloudTaskConfig {
    std::string provider;
    std::string operation;
    std::string result_mode;
    std::optional<nlohmann::json> mock_output;
    std::optional<bool> is_multipart;

    [[nodiscard]] static core::AppResult<CloudTaskConfig> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(CloudTaskConfig const&) const = default;
};

struct BatchPolicy {
    std::optional<bool> enabled;
    std::optional<std::string> input_field;
    std::optional<std::string> source_field;
    std::optional<std::string> split_mode;

    [[nodiscard]] static core::AppResult<BatchPolicy> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(BatchPolicy const&) const = default;
};

struct OutputPolicy {
    std::optional<bool> enabled;
    std::optional<std::string> directory_field;
    std::optional<std::string> file_name_template;

    [[nodiscard]] static core::AppResult<OutputPolicy> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
    bool operator==(OutputPolicy const&) const = default;
};

} // namespace velmora::products
