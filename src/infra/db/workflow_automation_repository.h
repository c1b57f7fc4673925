#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/db/database.h"
#include "infra/json/json_record.h"

namespace velmora::infra::db {

// The workflow-automation queue (`workflow_automation_tasks`) reports a
// poisoned lock with this text, unlike the other repositories.
inline constexpr std::string_view kWorkflowAutomationLockPoisoned = "poisoned lock: another task failed inside";

// One source image of an automation batch, stored as the web UI wrote it;
// `config_json` and `nodes_state_json` are the web UI's own documents.
struct WorkflowAutomationTaskRow {
    std::string id;
    std::string batch_id;
    std::string source_image_path;
    std::string product_id;
    std::string product_name;
    std::string product_base_image_path;
    std::string status;
    std::string config_json;
    std::string nodes_state_json;
    std::int32_t executed_nodes = 0;
    std::int32_t failed_nodes = 0;
    std::optional<std::string> error_message;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    // A JSON integer that fits 32 bits.
    static core::AppResult<std::int32_t> read_i32(json::Value const& value);

    // An object with camelCase keys, or an array of the 14 values in order.
    static constexpr auto kJson = json::json_record("WorkflowAutomationTaskRow", json::RecordLayout::ObjectOrArray,
        json::json_field("id", &WorkflowAutomationTaskRow::id, json::read_string, json::Presence::Required),
        json::json_field("batchId", &WorkflowAutomationTaskRow::batch_id, json::read_string, json::Presence::Required),
        json::json_field("sourceImagePath", &WorkflowAutomationTaskRow::source_image_path, json::read_string, json::Presence::Required),
        json::json_field("productId", &WorkflowAutomationTaskRow::product_id, json::read_string, json::Presence::Required),
        json::json_field("productName", &WorkflowAutomationTaskRow::product_name, json::read_string),
        json::json_field("productBaseImagePath", &WorkflowAutomationTaskRow::product_base_image_path, json::read_string),
        json::json_field("status", &WorkflowAutomationTaskRow::status, json::read_string, json::Presence::Required),
        json::json_field("configJson", &WorkflowAutomationTaskRow::config_json, json::read_string, json::Presence::Required),
        json::json_field("nodesStateJson", &WorkflowAutomationTaskRow::nodes_state_json, json::read_string, json::Presence::Required),
        json::json_field("executedNodes", &WorkflowAutomationTaskRow::executed_nodes, read_i32, json::Presence::Required),
        json::json_field("failedNodes", &WorkflowAutomationTaskRow::failed_nodes, read_i32, json::Presence::Required),
        json::json_field("errorMessage", &WorkflowAutomationTaskRow::error_message, json::read_optional_string),
        json::json_field("createdAt", &WorkflowAutomationTaskRow::created_at, json::read_i64, json::Presence::Required),
        json::json_field("updatedAt", &WorkflowAutomationTaskRow::updated_at, json::read_i64, json::Presence::Required));

    bool operator==(WorkflowAutomationTaskRow const&) const = default;
};

class WorkflowAutomationRepository {
public:
    explicit WorkflowAutomationRepository(Database database)
        : m_database(std::move(database))
    {
    }

    [[nodiscard]] core::AppResult<void> insert_task(WorkflowAutomationTaskRow const& row) const;
    // Overwrites every column but `created_at`; an unknown id changes nothing.
    [[nodiscard]] core::AppResult<void> update_task(WorkflowAutomationTaskRow const& row) const;
    // The oldest "queued" row, now "running" with `updated_at` = `now_ms`;
    // nothing when none is queued or the row changed under the claim.
    [[nodiscard]] core::AppResult<std::optional<WorkflowAutomationTaskRow>> try_claim_next_queued(std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<std::int64_t> count_queued_or_running() const;
    // Puts every "running" row back to "queued" with `updated_at` = `now_ms`;
    // returns the number of changed rows. Other statuses are untouched.
    [[nodiscard]] core::AppResult<std::size_t> reset_running_to_queued(std::int64_t now_ms) const;
    // Newest `created_at` first.
    [[nodiscard]] core::AppResult<std::vector<WorkflowAutomationTaskRow>> list_all() const;
    [[nodiscard]] core::AppResult<std::optional<WorkflowAutomationTaskRow>> get_by_id(std::string_view id) const;

private:
    Database m_database;
};

} // namespace velmora::infra::db
