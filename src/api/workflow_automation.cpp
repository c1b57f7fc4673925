/*
 * Connects the queue commands to the repository, which does the database work. Rows and lists are
 * turned into JSON here, while errors pass through TRY untouched. Only the claim adds a value of
 * its own, the current time.
 */
#include "api/workflow_automation.h"

#include <chrono>
#include <limits>

namespace velmora::api::workflow_automation {

using core::AppResult;

AppResult<void> create_workflow_automation_tasks(
    infra::db::WorkflowAutomationRepository const& repository, CreateWorkflowAutomationTasksPayload const& payload)
{
    // Each insert is a call of its own with no transaction around the loop: if the third of five
    // rows fails, two stay and two are never tried.
    for (auto const& row : payload.tasks)
        TRY_VOID(repository.insert_task(row));
    return {};
}

AppResult<void> update_workflow_automation_task(
    infra::db::WorkflowAutomationRepository const& repository, UpdateWorkflowAutomationTaskPayload const& payload)
{
    return repository.update_task(payload.task);
}

AppResult<nlohmann::ordered_json> get_workflow_automation_task(
    infra::db::WorkflowAutomationRepository const& repository, GetWorkflowAutomationTaskPayload const& payload)
{
    return infra::json::write_json(TRY(repository.get_by_id(payload.id)));
}

AppResult<nlohmann::ordered_json> list_workflow_automation_tasks(infra::db::WorkflowAutomationRepository const& repository)
{
    return infra::json::write_json(TRY(repository.list_all()));
}

AppResult<nlohmann::ordered_json> try_claim_workflow_automation_task(infra::db::WorkflowAutomationRepository const& repository)
{
    // The time is taken just before the claim, so the repository itself needs no clock.
    return infra::json::write_json(TRY(repository.try_claim_next_queued(claim_time_ms())));
}

AppResult<std::int64_t> count_workflow_automation_queued_running_tasks(infra::db::WorkflowAutomationRepository const& repository)
{
    return repository.count_queued_or_running();
}

std::int64_t claim_time_ms()
{
    auto const elapsed = std::chrono::system_clock::now().time_since_epoch();
    if (elapsed.count() < 0)
        return 0;
    // The cast drops a started millisecond: 1,999 microseconds give 1.
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // The type is spelled out because count() may return another integer type than std::int64_t,
    // and std::min needs both alike.
    return std::min<std::int64_t>(milliseconds, std::numeric_limits<std::int64_t>::max());
}

} // namespace velmora::api::workflow_automation
