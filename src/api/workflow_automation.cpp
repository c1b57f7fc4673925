#include "api/workflow_automation.h"

#include <chrono>
#include <limits>

#include "infra/json/field_readers.h"
#include "infra/json/record_reader.h"

namespace velmora::api::workflow_automation {

using core::AppResult;
using infra::json::FieldSpec;
using infra::json::Presence;
using infra::json::Value;

namespace {

AppResult<std::vector<WorkflowAutomationTaskRow>> read_rows(Value const& value)
{
    auto const* items = value.as_array();
    if (!items) // the reader's own "expected a sequence" error
        return std::unexpected(infra::json::read_string_list(value).error());
    std::vector<WorkflowAutomationTaskRow> rows;
    rows.reserve(items->size());
    for (auto const& item : *items)
        rows.push_back(TRY(WorkflowAutomationTaskRow::decode(item)));
    return rows;
}

nlohmann::ordered_json row_or_null(std::optional<WorkflowAutomationTaskRow> const& row)
{
    return row ? row->to_json() : nlohmann::ordered_json(nullptr);
}

} // namespace

AppResult<GetWorkflowAutomationTaskPayload> GetWorkflowAutomationTaskPayload::decode(Value const& value)
{
    GetWorkflowAutomationTaskPayload payload;
    FieldSpec const fields[] = {infra::json::field("id", payload.id, infra::json::read_string, Presence::Required)};
    TRY_VOID(infra::json::decode_record(value, "GetWorkflowAutomationTaskPayload", fields));
    return payload;
}

AppResult<CreateWorkflowAutomationTasksPayload> CreateWorkflowAutomationTasksPayload::decode(Value const& value)
{
    CreateWorkflowAutomationTasksPayload payload;
    FieldSpec const fields[] = {infra::json::field("tasks", payload.tasks, read_rows, Presence::Required)};
    TRY_VOID(infra::json::decode_record(value, "CreateWorkflowAutomationTasksPayload", fields));
    return payload;
}

AppResult<UpdateWorkflowAutomationTaskPayload> UpdateWorkflowAutomationTaskPayload::decode(Value const& value)
{
    UpdateWorkflowAutomationTaskPayload payload;
    FieldSpec const fields[] = {infra::json::field("task", payload.task, WorkflowAutomationTaskRow::decode, Presence::Required)};
    TRY_VOID(infra::json::decode_record(value, "UpdateWorkflowAutomationTaskPayload", fields));
    return payload;
}

AppResult<void> create_workflow_automation_tasks(infra::db::WorkflowAutomationRepository const& repository,
                                                 CreateWorkflowAutomationTasksPayload const& payload)
{
    for (auto const& row : payload.tasks)
        TRY_VOID(repository.insert_task(row));
    return {};
}

AppResult<void> update_workflow_automation_task(infra::db::WorkflowAutomationRepository const& repository,
                                                UpdateWorkflowAutomationTaskPayload const& payload)
{
    return repository.update_task(payload.task);
}

AppResult<nlohmann::ordered_json> get_workflow_automation_task(infra::db::WorkflowAutomationRepository const& repository,
                                                               GetWorkflowAutomationTaskPayload const& payload)
{
    return row_or_null(TRY(repository.get_by_id(payload.id)));
}

AppResult<nlohmann::ordered_json> list_workflow_automation_tasks(infra::db::WorkflowAutomationRepository const& repository)
{
    auto out = nlohmann::ordered_json::array();
    for (auto const& row : TRY(repository.list_all()))
        out.push_back(row.to_json());
    return out;
}

AppResult<nlohmann::ordered_json> try_claim_workflow_automation_task(infra::db::WorkflowAutomationRepository const& repository)
{
    return row_or_null(TRY(repository.try_claim_next_queued(claim_time_ms())));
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
    auto const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::min<std::int64_t>(milliseconds, std::numeric_limits<std::int64_t>::max());
}

} // namespace velmora::api::workflow_automation
