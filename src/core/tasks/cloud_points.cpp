/*
 * Refunds a cloud task's points and then mirrors the refund in the local task. The task supplies
 * the optional ledger cycle, the token store the credential. Only a failed read or an unknown task
 * is returned as an error; a missing token or a failed refund is logged and still reported as
 * success.
 */
#include "core/tasks/cloud_points.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/cloud_api/points.h"

namespace velmora::core::cloud_points {

namespace app_log = infra::app_log;

std::optional<std::string> ledger_cycle_id_from_task_input(nlohmann::json const& input)
{
    if (!input.is_object())
        return std::nullopt;
    auto const found = input.find(kLedgerCycleKey);
    // A value of another type, such as a number, counts as no cycle.
    if (found == input.end() || !found->is_string())
        return std::nullopt;
    auto const trimmed = trim_unicode(found->get_ref<std::string const&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

void record_points_refunded(TaskService const& tasks, std::string_view task_id)
{
    (void)tasks.repository().merge_task_input(task_id, {{kPointsDebitedKey, false}}); // the refund stands either way
    (void)tasks.repository().set_task_points_spent(task_id, 0);
}

AppResult<void> refund_cloud_task_points_if_reserved(
    TaskService const& tasks, TaskTokenStore const& tokens, infra::config::AppConfig const& config, std::string_view task_id)
{
    auto const task = TRY(tasks.get_task(task_id));
    if (!task)
        return format_error(kTaskNotFound, task_id);

    auto const stored_token = tokens.get(task_id);
    // A failed read, a missing entry and a blank token all become the empty string and skip the
    // refund.
    auto const token = stored_token && *stored_token ? std::string(trim_unicode(**stored_token)) : std::string();
    if (token.empty()) {
        app_log::warn(kTargetCloudPoints, fmt::runtime(kWarnSkipRefund), task_id);
        return {};
    }
    auto const cycle = ledger_cycle_id_from_task_input(task->input);
    // This view points into `cycle`, which must outlive the refund call.
    std::optional<std::string_view> cycle_view;
    if (cycle)
        cycle_view = *cycle;
    auto const refunded = infra::cloud_api::points::refund_cloud_task_points(config, token, task_id, cycle_view);
    if (!refunded) {
        auto const shown_cycle = cycle ? fmt::format("Some(\"{}\")", *cycle) : std::string("None");
        app_log::warn(kTargetCloudPoints, fmt::runtime(kWarnRefundFailed), task_id, shown_cycle, refunded.error().message);
        return {};
    }
    // Recorded only after the refund succeeded, so a failed one leaves the local points unchanged.
    record_points_refunded(tasks, task_id);
    return {};
}

} // namespace velmora::core::cloud_points
