#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "infra/db/task_repository.h"

namespace velmora::core {

// The task repository plus child summaries on reads and the group roll-up
// after status changes.
class TaskService {
public:
    explicit TaskService(infra::db::TaskRepository repository)
        : m_repository(std::move(repository))
    {
    }

    // Root tasks, newest first; every list and page of roots comes with the
    // group roots' child summaries.
    [[nodiscard]] AppResult<std::vector<Task>> list_tasks() const;
    // The tasks of `list_tasks`, handed to `visit` one by one as they are read.
    [[nodiscard]] AppResult<void> for_each_task(infra::db::TaskVisitor const& visit) const;
    // At most `limit` roots.
    [[nodiscard]] AppResult<std::vector<Task>> list_tasks_recent(std::uint64_t limit) const;
    [[nodiscard]] AppResult<infra::db::TaskPageResult> list_tasks_filtered_page(infra::db::TaskPageQuery const& query) const;
    // The children of a group root, as stored.
    [[nodiscard]] AppResult<std::vector<Task>> list_task_children(std::string_view parent_id) const;
    [[nodiscard]] AppResult<infra::db::TaskSummaryCounts> task_summary_counts() const;
    // A group root comes with its child summary.
    [[nodiscard]] AppResult<std::optional<Task>> get_task(std::string_view task_id) const;

    [[nodiscard]] AppResult<void> update_progress(std::string_view task_id, TaskStatus status, float progress) const;
    [[nodiscard]] AppResult<void> update_snapshot(
        std::string_view task_id, TaskStatus status, float progress, nlohmann::json const& output) const;
    // Rolls the task's change up into its group root (one level); a task
    // without parent, or an unknown id, is no error.
    [[nodiscard]] AppResult<void> try_update_parent_aggregation(std::string_view task_id) const;
    // Recomputes a group root from its children with the group roll-up rule.
    [[nodiscard]] AppResult<void> update_parent_aggregation(std::string_view root_id) const;

    infra::db::TaskRepository const& repository() const { return m_repository; }

private:
    infra::db::TaskRepository m_repository;
};

// The tasks of `list_tasks` a page at a time, in its order and with its
// group summaries. Each page is a read of its own that resumes after the
// last row of the one before, so nothing stays open between pages however
// slowly they are taken.
class RootTaskPages {
public:
    // Reads the child summaries of every group.
    [[nodiscard]] static AppResult<RootTaskPages> start(TaskService service, std::uint64_t page_rows);

    // The next page; empty once every task has been given.
    [[nodiscard]] AppResult<std::vector<Task>> next();

private:
    RootTaskPages(TaskService service, infra::db::ChildSummaries summaries, std::uint64_t page_rows)
        : m_service(std::move(service))
        , m_summaries(std::move(summaries))
        , m_page_rows(page_rows)
    {
    }

    TaskService m_service;
    infra::db::ChildSummaries m_summaries;
    std::uint64_t m_page_rows;
    std::optional<infra::db::RootTaskCursor> m_after;
    bool m_done = false;
};

} // namespace velmora::core
