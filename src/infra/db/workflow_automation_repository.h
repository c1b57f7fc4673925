#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// The workflow-automation queue (`workflow_automation_tasks`) reports a
// poisoned lock with this text, unlike the other repositories.
inline constexpr std::string_view kWorkflowAutomationLockPoisoned = "poisoned lock: another task failed inside";

class WorkflowAutomationRepository {
public:
    explicit WorkflowAutomationRepository(Database database) : m_database(std::move(database)) { }

    // Puts every "running" row back to "queued" with `updated_at` = `now_ms`;
    // returns the number of changed rows. Other statuses are untouched.
    [[nodiscard]] core::AppResult<std::size_t> reset_running_to_queued(std::int64_t now_ms) const;

private:
    Database m_database;
};

} // namespace velmora::infra::db
