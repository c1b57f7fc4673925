#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"

// The task record shared by the whole task pipeline: its enumerations and its
// JSON form.
namespace velmora::core {

using namespace json_table::records;

inline constexpr std::string_view kUnknownTaskStatus = "unknown task status: {}";
inline constexpr std::string_view kUnknownTaskRole = "unknown task role: {}";
inline constexpr std::string_view kUnknownExecutorType = "unknown executor type: {}";
inline constexpr std::string_view kSystemClockBeforeEpoch = "system clock before unix epoch";

// Input keys that only hand an access token over; never stored.
inline constexpr std::string_view kCloudAccessTokenKey = "__cloudAccessToken";
inline constexpr std::string_view kAccessTokenCopyKey = "access_token";

enum class TaskStatus { Pending, Queued, Running, Success, Failed, Canceled, PartialSuccess };
enum class TaskRole { ExecutableRoot, GroupRoot, Child };
enum class ExecutorType { Local, Cloud };

std::string_view task_status_text(TaskStatus status);
std::string_view task_role_text(TaskRole role);
std::string_view executor_type_text(ExecutorType type);

// Exact, case-sensitive matches of the text forms; nothing is trimmed.
AppResult<TaskStatus> parse_task_status(std::string_view text);
AppResult<TaskRole> parse_task_role(std::string_view text);
AppResult<ExecutorType> parse_executor_type(std::string_view text);

// What a caller decides of a new task; everything else is set by `Task::create`.
struct TaskInput {
    std::string product_type {};
    std::string product_version {};
    std::string product_name {};
    std::string file_path {};
    std::optional<std::string> parent_id {};
    nlohmann::json input = nlohmann::json::object();
    std::int32_t points_spent = 0;
    ExecutorType executor_type = ExecutorType::Local;
    TaskRole task_role = TaskRole::ExecutableRoot;
};

// What a group root shows of its children: a rolled-up status and the share of
// children that finished.
struct GroupAggregate {
    TaskStatus status = TaskStatus::Queued;
    double progress = 0;
};
using GroupRollUpRule = GroupAggregate (*)(std::vector<std::string> const& child_statuses);

struct ChildSummary {
    std::int32_t total = 0;
    std::int32_t success = 0;
    std::int32_t failed = 0;
    bool operator==(ChildSummary const&) const = default;
};

struct Task;

// One count of a group root's child summary, written only where there is one.
struct ChildCount {
    std::int32_t ChildSummary::*count;
    std::optional<std::int32_t> operator()(Task const& task) const;
};

// The shortest decimal that reads back as the same float; null for none and
// for what is not finite.
nlohmann::ordered_json progress_json(std::optional<float> progress);

// JSON values are nlohmann::json: objects keep their keys in byte order.
struct Task {
    std::string id;
    std::string product_type;
    std::string product_version;
    std::string product_name;
    std::string file_path;
    std::int32_t points_spent = 0;
    ExecutorType executor_type = ExecutorType::Local;
    TaskStatus status = TaskStatus::Pending;
    nlohmann::json input;
    std::optional<nlohmann::json> output;
    std::optional<nlohmann::json> cloud_result;
    std::optional<float> progress;
    std::optional<std::string> error;
    std::uint64_t created_at = 0;
    std::uint64_t updated_at = 0;
    std::optional<std::string> parent_id;
    TaskRole task_role = TaskRole::ExecutableRoot;
    // Set only by the queries that fill group roots' child summaries.
    std::optional<ChildSummary> children;

    // A "pending" record with progress 0 and a fresh, process-unique id.
    [[nodiscard]] static AppResult<Task> create(TaskInput input);

    static constexpr auto kJson = json_record("Task", RecordLayout::Object, json_field("id", &Task::id),
        json_field("productType", &Task::product_type), json_field("productVersion", &Task::product_version),
        json_field("productName", &Task::product_name), json_field("filePath", &Task::file_path),
        json_field("pointsSpent", &Task::points_spent), json_field("executorType", &Task::executor_type).written_by(executor_type_text),
        json_field("status", &Task::status).written_by(task_status_text), json_field("input", &Task::input),
        json_field("output", &Task::output), json_field("cloudResult", &Task::cloud_result),
        json_field("progress", &Task::progress).written_by(progress_json), json_field("error", &Task::error),
        json_field("createdAt", &Task::created_at), json_field("updatedAt", &Task::updated_at), json_field("parentId", &Task::parent_id),
        json_field("taskRole", &Task::task_role).written_by(task_role_text),
        json_field("childTotal", ChildCount {&ChildSummary::total}).omitted_when_empty(),
        json_field("childSuccess", ChildCount {&ChildSummary::success}).omitted_when_empty(),
        json_field("childFailed", ChildCount {&ChildSummary::failed}).omitted_when_empty());
};

inline std::optional<std::int32_t> ChildCount::operator()(Task const& task) const
{
    if (!task.children)
        return std::nullopt;
    return (*task.children).*count;
}

// "task-" and nanoseconds since the epoch, strictly increasing within the
// process so that two tasks made in one clock tick never share an id.
AppResult<std::string> next_task_id();

// Milliseconds since the Unix epoch, or the clock error.
AppResult<std::uint64_t> wall_clock_ms();

// Compact JSON text of a held value (keys in byte order).
std::string compact_json(nlohmann::json const& value);

} // namespace velmora::core
