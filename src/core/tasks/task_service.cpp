/*
 * Serves task reads and status updates on top of the repository. Reads of root tasks attach child
 * summaries, either from one map of all groups when walking every root or filled in for just the
 * tasks of a short list. Status updates write the task first and then recompute its parent from
 * the stored children, so the two steps must keep that order.
 */
#include "core/tasks/task_service.h"

#include <algorithm>

#include "core/tasks/group_roll_up.h"

namespace velmora::core {

namespace {

AppResult<std::vector<Task>> with_child_summaries(infra::db::TaskRepository const& repository, std::vector<Task> tasks)
{
    TRY_VOID(repository.fill_child_summaries(tasks));
    return tasks;
}

} // namespace

AppResult<std::vector<Task>> TaskService::list_tasks() const
{
    // Collects what for_each_task visits, so both give the same tasks in the same order.
    return infra::db::collect_tasks([this](infra::db::TaskVisitor const& visit) { return for_each_task(visit); });
}

AppResult<void> TaskService::for_each_task(infra::db::TaskVisitor const& visit) const
{
    // One grouped read of every summary instead of one per page of roots.
    auto const summaries = TRY(m_repository.all_child_summaries());
    return m_repository.for_each_root_task([&](Task&& task) -> AppResult<void> {
        if (task.task_role == TaskRole::GroupRoot) {
            // A group root with no entry in the map is still visited, with its children left as
            // read.
            if (auto it = summaries.find(task.id); it != summaries.end())
                task.children = it->second;
        }
        return visit(std::move(task));
    });
}

AppResult<RootTaskPages> RootTaskPages::start(TaskService service, std::uint64_t page_rows)
{
    // Read once for the whole walk, so later pages show the child summaries as they were at the
    // start.
    auto summaries = TRY(service.repository().all_child_summaries());
    // A page size of 0 is raised to 1, so that each page asks for at least one row.
    return RootTaskPages(std::move(service), std::move(summaries), std::max<std::uint64_t>(page_rows, 1));
}

AppResult<std::vector<Task>> RootTaskPages::next()
{
    std::vector<Task> tasks;
    // A page of unreadable rows only gives no task, yet the walk goes on.
    while (tasks.empty() && !m_done) {
        // A failed read returns before the cursor moves, so calling again repeats the same page.
        auto page = TRY(m_service.repository().root_tasks_page(m_after, m_page_rows));
        // No cursor means this was the last page; later calls then skip the loop and return an
        // empty list.
        m_done = !page.next;
        m_after = std::move(page.next);
        tasks = std::move(page.tasks);
    }
    for (auto& task : tasks) {
        if (task.task_role != TaskRole::GroupRoot)
            continue;
        if (auto it = m_summaries.find(task.id); it != m_summaries.end())
            task.children = it->second;
    }
    return tasks;
}

AppResult<std::vector<Task>> TaskService::list_tasks_recent(std::uint64_t limit) const
{
    return with_child_summaries(m_repository, TRY(m_repository.list_tasks_recent(limit)));
}

AppResult<infra::db::TaskPageResult> TaskService::list_tasks_filtered_page(infra::db::TaskPageQuery const& query) const
{
    auto page = TRY(m_repository.list_tasks_filtered_page(query));
    page.tasks = TRY(with_child_summaries(m_repository, std::move(page.tasks)));
    return page;
}

AppResult<std::vector<Task>> TaskService::list_task_children(std::string_view parent_id) const
{
    return m_repository.list_task_children(parent_id);
}

AppResult<infra::db::TaskSummaryCounts> TaskService::task_summary_counts() const { return m_repository.task_summary_counts(); }

AppResult<std::optional<Task>> TaskService::get_task(std::string_view task_id) const
{
    auto task = TRY(m_repository.get_task(task_id));
    if (!task || task->task_role != TaskRole::GroupRoot)
        return task;
    // The summary call works on a list, so the single root is wrapped in one and moved out again.
    std::vector<Task> one {std::move(*task)};
    TRY_VOID(m_repository.fill_child_summaries(one));
    return std::optional<Task>(std::move(one.front()));
}

AppResult<void> TaskService::update_progress(std::string_view task_id, TaskStatus status, float progress) const
{
    TRY_VOID(m_repository.update_task_progress(task_id, status, progress));
    return try_update_parent_aggregation(task_id);
}

AppResult<void> TaskService::update_snapshot(
    std::string_view task_id, TaskStatus status, float progress, nlohmann::json const& output) const
{
    TRY_VOID(m_repository.update_task_snapshot(task_id, status, progress, output));
    return try_update_parent_aggregation(task_id);
}

AppResult<void> TaskService::try_update_parent_aggregation(std::string_view task_id) const
{
    // Looks the task up to find its parent. Tasks without one, group roots included, end here with
    // nothing written.
    auto task = TRY(get_task(task_id));
    if (!task || !task->parent_id)
        return {};
    return update_parent_aggregation(*task->parent_id);
}

AppResult<void> TaskService::update_parent_aggregation(std::string_view root_id) const
{
    // The repository is handed the roll-up rule as a function, which keeps the rule itself out of
    // the storage layer.
    return m_repository.update_parent_aggregation(root_id, roll_up_children);
}

} // namespace velmora::core
