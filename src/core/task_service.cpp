/*
 * Adds the parent and child relation to plain repository access: reads fill in the child summaries
 * of group roots, and updates of a task carry on to its parent. The parent is aggregated only
 * after the task's own write has succeeded, so an error from an update may also come from that
 * second step.
 */
#include "core/task_service.h"

namespace velmora::core {

AppResult<std::vector<Task>> TaskService::list_tasks() const
{
    auto tasks = TRY(m_repository.list_tasks());
    TRY_VOID(m_repository.fill_child_summaries(tasks));
    return tasks;
}

AppResult<std::optional<Task>> TaskService::get_task(std::string_view task_id) const
{
    auto task = TRY(m_repository.get_task(task_id));
    if (!task || task->task_role != TaskRole::GroupRoot)
        return task;
    // The fill function works on a list, so the single task is moved into one and back out.
    std::vector<Task> one {std::move(*task)};
    TRY_VOID(m_repository.fill_child_summaries(one));
    return std::optional<Task>(std::move(one.front()));
}

AppResult<void> TaskService::update_progress(std::string_view task_id, TaskStatus status, float progress) const
{
    TRY_VOID(m_repository.update_task_progress(task_id, status, progress));
    return try_update_parent_aggregation(task_id);
}

AppResult<void> TaskService::update_snapshot(std::string_view task_id, TaskStatus status, float progress,
                                             nlohmann::json const& output) const
{
    TRY_VOID(m_repository.update_task_snapshot(task_id, status, progress, output));
    return try_update_parent_aggregation(task_id);
}

AppResult<void> TaskService::try_update_parent_aggregation(std::string_view task_id) const
{
    auto task = TRY(get_task(task_id));
    // An unknown task or one without a parent has nothing to aggregate and counts as success.
    if (!task || !task->parent_id)
        return {};
    return m_repository.update_parent_aggregation(*task->parent_id);
}

} // namespace velmora::core
