#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/db/workflow_automation_repository.h"
#include "infra/json/json_record.h"

// The six workflow-automation queue commands: the web UI writes whole rows,
// the backend only claims, counts and lists them.
namespace velmora::api::workflow_automation {

using namespace infra::json::records;

using infra::db::WorkflowAutomationTaskRow;

struct GetWorkflowAutomationTaskPayload {
    std::string id;

    static constexpr auto kJson = json_record("GetWorkflowAutomationTaskPayload", RecordLayout::ObjectOrArray,
        json_field("id", &GetWorkflowAutomationTaskPayload::id, infra::json::read_string, Presence::Required));
};

struct CreateWorkflowAutomationTasksPayload {
    std::vector<WorkflowAutomationTaskRow> tasks;

    static constexpr auto kJson = json_record("CreateWorkflowAutomationTasksPayload", RecordLayout::ObjectOrArray,
        json_field(
            "tasks", &CreateWorkflowAutomationTasksPayload::tasks, list_of(read_record<WorkflowAutomationTaskRow>), Presence::Required));
};

struct UpdateWorkflowAutomationTaskPayload {
    WorkflowAutomationTaskRow task;

    static constexpr auto kJson = json_record("UpdateWorkflowAutomationTaskPayload", RecordLayout::ObjectOrArray,
        json_field("task", &UpdateWorkflowAutomationTaskPayload::task, read_record<WorkflowAutomationTaskRow>, Presence::Required));
};

// Inserts in order and stops at the first failure; earlier rows stay.
[[nodiscard]] core::AppResult<void> create_workflow_automation_tasks(
    infra::db::WorkflowAutomationRepository const& repository, CreateWorkflowAutomationTasksPayload const& payload);
[[nodiscard]] core::AppResult<void> update_workflow_automation_task(
    infra::db::WorkflowAutomationRepository const& repository, UpdateWorkflowAutomationTaskPayload const& payload);
// The row, or null.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> get_workflow_automation_task(
    infra::db::WorkflowAutomationRepository const& repository, GetWorkflowAutomationTaskPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_workflow_automation_tasks(
    infra::db::WorkflowAutomationRepository const& repository);
// The claimed row, or null.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> try_claim_workflow_automation_task(
    infra::db::WorkflowAutomationRepository const& repository);
[[nodiscard]] core::AppResult<std::int64_t> count_workflow_automation_queued_running_tasks(
    infra::db::WorkflowAutomationRepository const& repository);

// Milliseconds since the epoch for the claim: 0 before the epoch, capped at
// the largest signed 64-bit value.
std::int64_t claim_time_ms();

} // namespace velmora::api::workflow_automation
