#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/json_record.h"
#include "app_state/app_state.h"
#include "core/error.h"

// Bodies of the preparation commands.
namespace velmora::api::preparation {

struct PreparationStatusPayload {
    std::string product_type;
    std::optional<bool> lightweight;

    static constexpr auto kJson = json_record("PreparationStatusPayload", RecordLayout::ObjectOrArray,
        json_field("productType", &PreparationStatusPayload::product_type, infra::json::read_string, Presence::Required),
        json_field("lightweight", &PreparationStatusPayload::lightweight, infra::json::read_optional_bool));
};

struct PreparationProgressPayload {
    std::string product_type;

    static constexpr auto kJson = json_record("PreparationProgressPayload", RecordLayout::ObjectOrArray,
        json_field("productType", &PreparationProgressPayload::product_type, infra::json::read_string, Presence::Required));
};

core::AppResult<nlohmann::ordered_json> get_product_preparation_status(app::AppState const& state, PreparationStatusPayload const& payload);
// The record in memory, else the stored one, else null.
core::AppResult<nlohmann::ordered_json> get_product_preparation_progress(
    app::AppState const& state, PreparationProgressPayload const& payload);

} // namespace velmora::api::preparation
