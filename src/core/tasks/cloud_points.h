#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_token_store.h"
#include "infra/config/app_config.h"

// The points bookkeeping of stored cloud tasks.
namespace velmora::core::cloud_points {

inline constexpr std::string_view kTargetCloudPoints = "velmora_ai_lib::core::cloud_points";
inline constexpr std::string_view kLedgerCycleKey = "__cloudPointsLedgerCycle";
inline constexpr std::string_view kPointsDebitedKey = "__cloudPointsDebited";
inline constexpr std::string_view kTaskNotFound = "task not found: {}";
inline constexpr std::string_view kWarnSkipRefund = "skip cloud points refund (no __cloudAccessToken) for task {}";
inline constexpr std::string_view kWarnRefundFailed = "cloud points refund failed for task {} (ledger_cycle={}): {}";

// The trimmed text of `__cloudPointsLedgerCycle`; none when missing, not a
// text, or blank.
std::optional<std::string> ledger_cycle_id_from_task_input(nlohmann::json const& input);

// Marks the task's points as returned: the input flag false, points spent 0.
// Write failures are ignored.
void record_points_refunded(TaskService const& tasks, std::string_view task_id);

// Asks the service to return the task's charge. Only a task that cannot be
// loaded is an error: a refused refund is logged and the task left as it was.
[[nodiscard]] AppResult<void> refund_cloud_task_points_if_reserved(
    TaskService const& tasks, TaskTokenStore const& tokens, infra::config::AppConfig const& config, std::string_view task_id);

} // namespace velmora::core::cloud_points
