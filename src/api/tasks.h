/*
 * Defines what the task commands accept and how they answer. Each payload struct carries a kJson
 * record that ties its members to JSON keys and marks the ones that must be present; the command
 * bodies receive the filled structs. The return type tells how an answer travels: ordered JSON, an
 * EncodedAnswer for the polled queries, or a StreamedAnswer for the whole list. The command
 * results are nodiscard, so a caller that drops an error gets a compiler warning.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/command_answer.h"
#include "core/base/error.h"
#include "infra/db/task_repository.h"
#include "infra/json/json_record.h"

namespace velmora::app {
class AppState;
}

// The task commands: creation, queries and actions.
namespace velmora::api::tasks {

using namespace infra::json::records;

// Taken by value, because create_task writes the token into the input and then moves the members
// into its request.
struct CreateTaskPayload {
    std::string product_type;
    // The record lets any JSON value through; create_task refuses one that is not an object.
    nlohmann::json input;
    // When present, it ends up inside the input under core::kCloudAccessTokenKey.
    std::optional<std::string> access_token;

    static constexpr auto kJson = json_record("CreateTaskPayload", RecordLayout::ObjectOrArray,
        json_field("productType", &CreateTaskPayload::product_type, infra::json::read_string, Presence::Required),
        json_field("input", &CreateTaskPayload::input, read_any, Presence::Required),
        json_field("accessToken", &CreateTaskPayload::access_token, infra::json::read_optional_string));
};

// Unlike the single creation, the command body neither checks that the inputs are objects nor
// merges the token into them; both are handed to the application state as they are.
struct CreateTaskGroupPayload {
    std::string product_type;
    std::vector<nlohmann::json> inputs;
    std::optional<std::string> access_token;

    static constexpr auto kJson = json_record("CreateTaskGroupPayload", RecordLayout::ObjectOrArray,
        json_field("productType", &CreateTaskGroupPayload::product_type, infra::json::read_string, Presence::Required),
        json_field("inputs", &CreateTaskGroupPayload::inputs, list_of(read_any), Presence::Required),
        json_field("accessToken", &CreateTaskGroupPayload::access_token, infra::json::read_optional_string));
};

struct GetTaskPayload {
    std::string task_id;

    static constexpr auto kJson = json_record("GetTaskPayload", RecordLayout::ObjectOrArray,
        json_field("taskId", &GetTaskPayload::task_id, infra::json::read_string, Presence::Required));
};

// Shared by retry_task and cancel_task, so a member added here changes both commands.
struct TaskActionPayload {
    std::string task_id;

    static constexpr auto kJson = json_record("TaskActionPayload", RecordLayout::ObjectOrArray,
        json_field("taskId", &TaskActionPayload::task_id, infra::json::read_string, Presence::Required));
};

struct ListTasksRecentPayload {
    // The zero is just the value before reading, as the key is required. asks_few_rows looks this
    // key up by its name "limit", so renaming it here alone would make that check answer false.
    std::uint64_t limit = 0;

    static constexpr auto kJson = json_record("ListTasksRecentPayload", RecordLayout::ObjectOrArray,
        json_field("limit", &ListTasksRecentPayload::limit, infra::json::read_u64, Presence::Required));
};

struct ListTaskChildrenPayload {
    std::string parent_id;

    static constexpr auto kJson = json_record("ListTaskChildrenPayload", RecordLayout::ObjectOrArray,
        json_field("parentId", &ListTaskChildrenPayload::parent_id, infra::json::read_string, Presence::Required));
};

struct SyncCloudTasksPagePayload {
    // Handed on as received: the command body does not drop duplicates or refuse an empty list.
    std::vector<std::string> local_task_ids;

    static constexpr auto kJson = json_record("SyncCloudTasksPagePayload", RecordLayout::ObjectOrArray,
        json_field("localTaskIds", &SyncCloudTasksPagePayload::local_task_ids, infra::json::read_string_list, Presence::Required));
};

// The JSON is flat although the members sit inside the repository's query: {"offset": 100,
// "limit": 50} fills query.offset and query.limit through nested. The filters are not marked as
// required.
struct ListTasksPagePayload {
    using Query = infra::db::TaskPageQuery;
    Query query;

    // list_tasks_page also writes this record out to form the key its answer is kept under. A new
    // query member that changes the result must be listed here, or different queries would share
    // one key.
    static constexpr auto kJson = json_record("ListTasksPagePayload", RecordLayout::ObjectOrArray,
        json_field("offset", nested(&ListTasksPagePayload::query, &Query::offset), infra::json::read_u64, Presence::Required),
        json_field("limit", nested(&ListTasksPagePayload::query, &Query::limit), infra::json::read_u64, Presence::Required),
        json_field("statusFilter", nested(&ListTasksPagePayload::query, &Query::status), infra::json::read_optional_string),
        json_field("createdFromMs", nested(&ListTasksPagePayload::query, &Query::created_from_ms), nullable(infra::json::read_i64)),
        json_field("createdToMs", nested(&ListTasksPagePayload::query, &Query::created_to_ms), nullable(infra::json::read_i64)),
        json_field("fileQuery", nested(&ListTasksPagePayload::query, &Query::text_query), infra::json::read_optional_string));
};

// Rows of the whole list read per page while its answer is sent.
inline constexpr std::uint64_t kTaskListPageRows = 500;
// Pages and recent lists up to this many rows are short reads, answered on
// the thread that delivered the call.
inline constexpr std::uint64_t kInlineTaskRows = 100;

// Whether the payload asks for at most kInlineTaskRows rows.
bool asks_few_rows(infra::json::Value const& payload);

// Command bodies; JSON results, the whole list as a streamed one.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_task(app::AppState const& state, CreateTaskPayload payload);
// By value, since the inputs and the token are moved out of the payload.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_task_group(app::AppState const& state, CreateTaskGroupPayload payload);
[[nodiscard]] core::AppResult<EncodedAnswer> get_task(app::AppState const& state, GetTaskPayload const& payload);
// An error on the first page comes back as this result; one on a later page comes out of the
// stream while it is being read.
[[nodiscard]] core::AppResult<StreamedAnswer> list_tasks(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_tasks_recent(app::AppState const& state, ListTasksRecentPayload const& payload);
[[nodiscard]] core::AppResult<EncodedAnswer> list_tasks_page(app::AppState const& state, ListTasksPagePayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_task_children(
    app::AppState const& state, ListTaskChildrenPayload const& payload);
[[nodiscard]] core::AppResult<EncodedAnswer> task_summary_counts(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> retry_task(app::AppState const& state, TaskActionPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> cancel_task(app::AppState const& state, TaskActionPayload const& payload);
// Builds the whole array in memory before answering, unlike list_tasks.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> sync_cloud_tasks(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> sync_cloud_tasks_for_page(
    app::AppState const& state, SyncCloudTasksPagePayload const& payload);

} // namespace velmora::api::tasks
