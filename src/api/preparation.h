#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::app {
class AppState;
}

// Bodies of the preparation commands.
namespace velmora::api::preparation {

using namespace infra::json::records;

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

struct PrepareProductPayload {
    std::string product_type;

    static constexpr auto kJson = json_record("PrepareProductPayload", RecordLayout::ObjectOrArray,
        json_field("productType", &PrepareProductPayload::product_type, infra::json::read_string, Presence::Required));
};

struct PreparationHistoryPayload {
    std::optional<std::string> product_type;

    static constexpr auto kJson = json_record("PreparationHistoryPayload", RecordLayout::ObjectOrArray,
        json_field("productType", &PreparationHistoryPayload::product_type, infra::json::read_optional_string));
};

// Every command refuses a product type the catalog lacks with the catalog's
// "product not found" text, before anything is stored.

// Queues a run unless one is running; returns at once.
core::AppResult<void> prepare_product(app::AppState const& state, PrepareProductPayload const& payload);
// Records the request; the run ends canceled at its next check.
core::AppResult<void> cancel_prepare_product(app::AppState const& state, PrepareProductPayload const& payload);
// Newest first: one product's latest runs when a type is given, else the
// latest runs of all products.
core::AppResult<nlohmann::ordered_json> list_product_preparation_history(
    app::AppState const& state, PreparationHistoryPayload const& payload);
core::AppResult<nlohmann::ordered_json> get_product_preparation_status(app::AppState const& state, PreparationStatusPayload const& payload);
// The record in memory, else the stored one, else null.
core::AppResult<nlohmann::ordered_json> get_product_preparation_progress(
    app::AppState const& state, PreparationProgressPayload const& payload);

} // namespace velmora::api::preparation
