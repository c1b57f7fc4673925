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
#include "infra/json/strict_json.h"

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

    // An object with camelCase keys, or an array of the 14 values in order.
    [[nodiscard]] static core::AppResult<WorkflowAutomationTaskRow> decode(json::Value const& value);
    nlohmann::ordered_json to_json() const;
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
