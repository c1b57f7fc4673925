#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/config/app_config.h"

// The points ledger endpoints of the cloud service.
namespace velmora::infra::cloud_api::points {

struct CloudTaskDebitResponse {
    std::int32_t cost = 0;
    std::int32_t balance_after = 0;
    bool skipped = false;
    bool already_debited = false;
};

// A refusal for want of points (409) fails with the service's own message,
// or a fixed text when it gives none.
[[nodiscard]] core::AppResult<CloudTaskDebitResponse> debit_cloud_task_points(config::AppConfig const& config,
    std::string_view access_token, std::string_view client_task_id, std::string_view product_type, std::string_view model_key,
    std::optional<nlohmann::json> const& billing_factors, std::optional<std::string_view> ledger_cycle_id);

[[nodiscard]] core::AppResult<void> refund_cloud_task_points(config::AppConfig const& config, std::string_view access_token,
    std::string_view client_task_id, std::optional<std::string_view> ledger_cycle_id);

} // namespace velmora::infra::cloud_api::points
