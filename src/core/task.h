#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace velmora::infra::db {
class Row;
}

// The task record shared by the whole task pipeline: its enumerations, its
// JSON form and the mapping of one `tasks` row back to a record.
namespace velmora::core {

inline constexpr std::string_view kUnknownTaskStatus = "unknown task status: {}";
inline constexpr std::string_view kUnknownTaskRole = "unknown task role: {}";
inline constexpr std::string_view kUnknownExecutorType = "unknown executor type: {}";
inline constexpr std::string_view kSystemClockBeforeEpoch = "system clock before unix epoch";
// A row value that does not convert; the detail is the converter's message.
inline constexpr std::string_view kRowConversionError = "Conversion error from type {} at index: {}, {}";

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

struct ChildSummary {
    std::int32_t total = 0;
    std::int32_t success = 0;
    std::int32_t failed = 0;
    bool operator==(ChildSummary const&) const = default;
};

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

    nlohmann::ordered_json to_json() const;
};

// "task-" and nanoseconds since the epoch, strictly increasing within the
// process so that two tasks made in one clock tick never share an id.
AppResult<std::string> next_task_id();

// Milliseconds since the Unix epoch, or the clock error.
AppResult<std::uint64_t> wall_clock_ms();

// The columns of every whole-record query, in `map_task_row` order.
inline constexpr std::string_view kTaskColumns = "id, product_type, product_version, product_name, file_path, points_spent, "
                                                 "executor_type, status, input_json, output_json, progress, error, "
                                                 "created_at, updated_at, cloud_result, parent_id, task_role";

// A row selected with `kTaskColumns`. Any bad value fails the row; nothing
// is defaulted.
AppResult<Task> map_task_row(infra::db::Row const& row);

// Compact JSON text of a held value (keys in byte order).
std::string compact_json(nlohmann::json const& value);

} // namespace velmora::core
