#include "infra/db/workflow_automation_repository.h"

namespace velmora::infra::db {

using core::AppResult;

AppResult<std::size_t> WorkflowAutomationRepository::reset_running_to_queued(std::int64_t now_ms) const
{
    return m_database.with_connection(
        [&](Connection& connection) {
            return connection.execute(
                "UPDATE workflow_automation_tasks SET status = 'queued', updated_at = ?1 WHERE status = 'running'",
                { now_ms });
        },
        kWorkflowAutomationLockPoisoned);
}

} // namespace velmora::infra::db
