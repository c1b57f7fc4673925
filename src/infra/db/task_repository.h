#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "core/base/task.h"
#include "infra/db/database.h"

struct sqlite3_value;

namespace velmora::infra::db {

using namespace core::json_table::records;

// The rows read per page and per recent list at most.
inline constexpr std::uint64_t kTaskListLimitCap = 10000;
inline constexpr std::string_view kTaskNotFoundForInputMerge = "task not found for input merge: {}";
inline constexpr std::string_view kInvalidTaskInputJson = "invalid task input json for {}: {}";

struct TaskPageQuery {
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    std::optional<std::string> status {};
    std::optional<std::int64_t> created_from_ms {};
    std::optional<std::int64_t> created_to_ms {};
    std::optional<std::string> text_query {};
};

struct TaskPageResult {
    std::vector<core::Task> tasks;
    std::int64_t total = 0;

    static constexpr auto kJson = json_record(
        "TaskPageResult", RecordLayout::Object, json_field("tasks", &TaskPageResult::tasks), json_field("total", &TaskPageResult::total));
};

using ChildSummaries = std::unordered_map<std::string, core::ChildSummary>;
// Takes one task of a walk over rows.
using TaskVisitor = std::function<core::AppResult<void>(core::Task&&)>;
// A walk: hands its tasks to the visitor, stopping at its first error.
using TaskWalk = std::function<core::AppResult<void>(TaskVisitor const&)>;

// Where a walk over the rows of `list_tasks` stands: the last row it read.
// The rows come newest first, ties in storage order.
struct RootTaskCursor {
    // As stored, whatever its type.
    std::shared_ptr<sqlite3_value const> created_at;
    std::int64_t row_id = 0;
};

struct RootTaskPage {
    std::vector<core::Task> tasks;
    // After the page's last row; none once no row is left.
    std::optional<RootTaskCursor> next;
};

// The tasks of a walk, in a list.
[[nodiscard]] core::AppResult<std::vector<core::Task>> collect_tasks(TaskWalk const& walk);

// One row's snapshot write of `update_task_snapshots`.
struct SnapshotUpdate {
    std::string task_id;
    core::TaskStatus status = core::TaskStatus::Running;
    float progress = 0.0F;
    nlohmann::json output;
};

// Counts over root tasks only.
struct TaskSummaryCounts {
    std::int64_t total = 0;
    std::int64_t pending = 0;
    std::int64_t queued = 0;
    std::int64_t running = 0;
    std::int64_t success = 0;
    std::int64_t failed = 0;
    std::int64_t canceled = 0;
    std::int64_t partial_success = 0;

    using Self = TaskSummaryCounts;
    static constexpr auto kJson = json_record("TaskSummaryCounts", RecordLayout::Object, json_field("total", &Self::total),
        json_field("pending", &Self::pending), json_field("queued", &Self::queued), json_field("running", &Self::running),
        json_field("success", &Self::success), json_field("failed", &Self::failed), json_field("canceled", &Self::canceled),
        json_field("partialSuccess", &Self::partial_success));
    bool operator==(TaskSummaryCounts const&) const = default;
};

// All SQL on `tasks`. Each change holds the database's writer for its own
// statements and starts no transaction (except the group insert); each read
// runs on a reader and sees one committed state. Updates do not look at their
// row counts, so an unknown id changes nothing and succeeds.
class TaskRepository {
public:
    explicit TaskRepository(Database database)
        : m_database(std::move(database))
    {
    }

    // Reads.
    [[nodiscard]] core::AppResult<std::vector<core::Task>> list_tasks() const;
    // The rows of `list_tasks`, each handed over as it is read; the first
    // error of `visit` stops the walk and is returned.
    [[nodiscard]] core::AppResult<void> for_each_root_task(TaskVisitor const& visit) const;
    // Up to `limit` rows of `list_tasks` after `after` (from the first
    // without), in a read of their own; unreadable rows are left out.
    [[nodiscard]] core::AppResult<RootTaskPage> root_tasks_page(std::optional<RootTaskCursor> const& after, std::uint64_t limit) const;
    [[nodiscard]] core::AppResult<std::vector<core::Task>> list_tasks_recent(std::uint64_t limit) const;
    [[nodiscard]] core::AppResult<std::vector<core::Task>> list_task_children(std::string_view parent_id) const;
    [[nodiscard]] core::AppResult<TaskPageResult> list_tasks_filtered_page(TaskPageQuery const& query) const;
    // Sets the child summary of every group root in `tasks` that has children.
    [[nodiscard]] core::AppResult<void> fill_child_summaries(std::vector<core::Task>& tasks) const;
    // The child summary of every parent id that has children.
    [[nodiscard]] core::AppResult<ChildSummaries> all_child_summaries() const;
    [[nodiscard]] core::AppResult<TaskSummaryCounts> task_summary_counts() const;
    [[nodiscard]] core::AppResult<std::vector<core::Task>> list_schedulable_tasks() const;
    // Whether a row with this id is stored, readable or not.
    [[nodiscard]] core::AppResult<bool> task_exists(std::string_view task_id) const;
    [[nodiscard]] core::AppResult<std::vector<core::Task>> list_cloud_tasks_awaiting_remote_poll() const;
    [[nodiscard]] core::AppResult<std::optional<core::Task>> get_task(std::string_view task_id) const;

    // Writes.
    [[nodiscard]] core::AppResult<void> insert_task(core::Task const& task) const;
    // The root and every child in one transaction: all rows or none.
    [[nodiscard]] core::AppResult<void> insert_task_group(core::Task const& root, std::vector<core::Task> const& children) const;
    [[nodiscard]] core::AppResult<void> update_task_status(std::string_view task_id, core::TaskStatus status) const;
    [[nodiscard]] core::AppResult<void> update_task_progress(std::string_view task_id, core::TaskStatus status, float progress) const;
    [[nodiscard]] core::AppResult<void> update_task_snapshot(
        std::string_view task_id, core::TaskStatus status, float progress, nlohmann::json const& output) const;
    // Every write of `update_task_snapshot` in one transaction: all rows or none.
    [[nodiscard]] core::AppResult<void> update_task_snapshots(std::vector<SnapshotUpdate> const& updates) const;
    [[nodiscard]] core::AppResult<void> complete_task(
        std::string_view task_id, nlohmann::json const& output, std::optional<nlohmann::json> const& cloud_result) const;
    [[nodiscard]] core::AppResult<void> fail_task(std::string_view task_id, std::string_view error) const;
    [[nodiscard]] core::AppResult<void> set_task_points_spent(std::string_view task_id, std::int32_t points) const;
    [[nodiscard]] core::AppResult<void> update_task_cloud_result(
        std::string_view task_id, std::optional<nlohmann::json> const& cloud_result) const;
    // Only from "failed" or "canceled"; true when the row was reset.
    [[nodiscard]] core::AppResult<bool> retry_task(std::string_view task_id) const;
    // Only from "pending", "queued" or "failed".
    [[nodiscard]] core::AppResult<void> cancel_task(std::string_view task_id) const;
    // Shallow merge of an object patch into the stored input object.
    [[nodiscard]] core::AppResult<void> merge_task_input(std::string_view task_id, nlohmann::json const& patch) const;
    // Recomputes a group root's status, progress and points from its children.
    [[nodiscard]] core::AppResult<void> update_parent_aggregation(std::string_view root_id, core::GroupRollUpRule roll_up) const;

    Database const& database() const { return m_database; }

private:
    Database m_database;
};

} // namespace velmora::infra::db
