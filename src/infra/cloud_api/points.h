#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/config/app_config.h"
#include "infra/json/json_record.h"

// The points ledger endpoints of the cloud service.
namespace velmora::infra::cloud_api::points {

// A JSON integer that fits 32 bits.
core::AppResult<std::int32_t> read_i32(json::Value const& value);

struct CloudTaskDebitResponse {
    std::int32_t cost = 0;
    std::int32_t balance_after = 0;
    bool skipped = false;
    bool already_debited = false;

    static constexpr auto kJson = json::json_record("CloudTaskDebitResponse", json::RecordLayout::Object,
        json::json_field("cost", &CloudTaskDebitResponse::cost, read_i32, json::Presence::Required),
        json::json_field("balanceAfter", &CloudTaskDebitResponse::balance_after, read_i32, json::Presence::Required),
        json::json_field("skipped", &CloudTaskDebitResponse::skipped, json::read_bool),
        json::json_field("alreadyDebited", &CloudTaskDebitResponse::already_debited, json::read_bool));
};

// A refusal for want of points (409) fails with the service's own message,
// or a fixed text when it gives none.
[[nodiscard]] core::AppResult<CloudTaskDebitResponse> debit_cloud_task_points(config::AppConfig const& config,
    std::string_view access_token, std::string_view client_task_id, std::string_view product_type, std::string_view model_key,
    std::optional<nlohmann::json> const& billing_factors, std::optional<std::string_view> ledger_cycle_id);

[[nodiscard]] core::AppResult<void> refund_cloud_task_points(config::AppConfig const& config, std::string_view access_token,
    std::string_view client_task_id, std::optional<std::string_view> ledger_cycle_id);

} // namespace velmora::infra::cloud_api::points
