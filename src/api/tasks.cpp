#include "api/tasks.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/task_creation.h"
#include "core/text.h"
#include "infra/json/field_readers.h"
#include "infra/json/record_reader.h"

namespace velmora::api::tasks {

using core::AppResult;
using infra::json::FieldSpec;
using infra::json::Presence;
using infra::json::Value;
namespace fs = std::filesystem;
namespace json = infra::json;

namespace {

AppResult<nlohmann::json> read_any(Value const& value) { return nlohmann::json(value.to_nlohmann()); }

AppResult<std::vector<nlohmann::json>> read_any_list(Value const& value)
{
    auto const* items = value.as_array();
    if (!items) // the reader's own "expected a sequence" error
        return std::unexpected(json::read_string_list(value).error());
    std::vector<nlohmann::json> values;
    values.reserve(items->size());
    for (auto const& item : *items)
        values.push_back(TRY(read_any(item)));
    return values;
}

template <class Reader>
auto nullable(Reader reader)
{
    using T = typename std::invoke_result_t<Reader const&, Value const&>::value_type;
    return [reader](Value const& value) -> AppResult<std::optional<T>> {
        if (value.is_null())
            return std::nullopt;
        return TRY(reader(value));
    };
}

nlohmann::ordered_json task_list_json(std::vector<core::Task> const& tasks)
{
    auto out = nlohmann::ordered_json::array();
    for (auto const& task : tasks)
        out.push_back(task.to_json());
    return out;
}

nlohmann::ordered_json task_or_null(std::optional<core::Task> const& task)
{
    return task ? task->to_json() : nlohmann::ordered_json(nullptr);
}

// The text after the final component's last dot; none without a dot or when
// the only dot leads the name.
std::optional<std::string> file_extension(fs::path const& path)
{
    auto const name = path.filename().native();
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

void sort_by_path(std::vector<TaskFileEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](TaskFileEntry const& left, TaskFileEntry const& right) { return left.path < right.path; });
}

} // namespace

AppResult<CreateTaskPayload> CreateTaskPayload::decode(Value const& value)
{
    CreateTaskPayload payload;
    FieldSpec const fields[] = {
        json::field("productType", payload.product_type, json::read_string, Presence::Required),
        json::field("input", payload.input, read_any, Presence::Required),
        json::field("accessToken", payload.access_token, json::read_optional_string),
    };
    TRY_VOID(json::decode_record(value, "CreateTaskPayload", fields));
    return payload;
}

AppResult<CreateTaskGroupPayload> CreateTaskGroupPayload::decode(Value const& value)
{
    CreateTaskGroupPayload payload;
    FieldSpec const fields[] = {
        json::field("productType", payload.product_type, json::read_string, Presence::Required),
        json::field("inputs", payload.inputs, read_any_list, Presence::Required),
        json::field("accessToken", payload.access_token, json::read_optional_string),
    };
    TRY_VOID(json::decode_record(value, "CreateTaskGroupPayload", fields));
    return payload;
}

AppResult<GetTaskPayload> GetTaskPayload::decode(Value const& value)
{
    GetTaskPayload payload;
    FieldSpec const fields[] = {json::field("taskId", payload.task_id, json::read_string, Presence::Required)};
    TRY_VOID(json::decode_record(value, "GetTaskPayload", fields));
    return payload;
}

AppResult<TaskActionPayload> TaskActionPayload::decode(Value const& value)
{
    TaskActionPayload payload;
    FieldSpec const fields[] = {json::field("taskId", payload.task_id, json::read_string, Presence::Required)};
    TRY_VOID(json::decode_record(value, "TaskActionPayload", fields));
    return payload;
}

AppResult<ListTasksRecentPayload> ListTasksRecentPayload::decode(Value const& value)
{
    ListTasksRecentPayload payload;
    FieldSpec const fields[] = {json::field("limit", payload.limit, json::read_u64, Presence::Required)};
    TRY_VOID(json::decode_record(value, "ListTasksRecentPayload", fields));
    return payload;
}

AppResult<ListTaskChildrenPayload> ListTaskChildrenPayload::decode(Value const& value)
{
    ListTaskChildrenPayload payload;
    FieldSpec const fields[] = {json::field("parentId", payload.parent_id, json::read_string, Presence::Required)};
    TRY_VOID(json::decode_record(value, "ListTaskChildrenPayload", fields));
    return payload;
}

AppResult<SyncCloudTasksPagePayload> SyncCloudTasksPagePayload::decode(Value const& value)
{
    SyncCloudTasksPagePayload payload;
    FieldSpec const fields[] = {json::field("localTaskIds", payload.local_task_ids, json::read_string_list, Presence::Required)};
    TRY_VOID(json::decode_record(value, "SyncCloudTasksPagePayload", fields));
    return payload;
}

AppResult<ListTasksPagePayload> ListTasksPagePayload::decode(Value const& value)
{
    ListTasksPagePayload payload;
    auto& query = payload.query;
    FieldSpec const fields[] = {
        json::field("offset", query.offset, json::read_u64, Presence::Required),
        json::field("limit", query.limit, json::read_u64, Presence::Required),
        json::field("statusFilter", query.status, json::read_optional_string),
        json::field("createdFromMs", query.created_from_ms, nullable(json::read_i64)),
        json::field("createdToMs", query.created_to_ms, nullable(json::read_i64)),
        json::field("fileQuery", query.text_query, json::read_optional_string),
    };
    TRY_VOID(json::decode_record(value, "ListTasksPagePayload", fields));
    return payload;
}

AppResult<ValidateTaskFilesPayload> ValidateTaskFilesPayload::decode(Value const& value)
{
    ValidateTaskFilesPayload payload;
    FieldSpec const fields[] = {
        json::field("paths", payload.paths, json::read_string_list, Presence::Required),
        json::field("fileExt", payload.file_ext, nullable(json::read_string_list)),
        json::field("maxFileSize", payload.max_file_size, nullable(json::read_f64)),
    };
    TRY_VOID(json::decode_record(value, "ValidateTaskFilesPayload", fields));
    return payload;
}

AppResult<ScanTaskFilesInDirectoryPayload> ScanTaskFilesInDirectoryPayload::decode(Value const& value)
{
    ScanTaskFilesInDirectoryPayload payload;
    FieldSpec const fields[] = {
        json::field("directoryPath", payload.directory_path, json::read_string, Presence::Required),
        json::field("fileExt", payload.file_ext, nullable(json::read_string_list)),
        json::field("maxFileSize", payload.max_file_size, nullable(json::read_f64)),
    };
    TRY_VOID(json::decode_record(value, "ScanTaskFilesInDirectoryPayload", fields));
    return payload;
}

nlohmann::ordered_json TaskFileEntry::to_json() const { return {{"path", path}, {"sizeBytes", size_bytes}}; }

nlohmann::ordered_json task_file_entries_json(std::vector<TaskFileEntry> const& entries)
{
    auto out = nlohmann::ordered_json::array();
    for (auto const& entry : entries)
        out.push_back(entry.to_json());
    return out;
}

ExtensionSet build_extension_set(std::optional<std::vector<std::string>> const& file_ext)
{
    ExtensionSet extensions;
    if (!file_ext)
        return extensions;
    for (auto const& raw : *file_ext) {
        auto text = core::trim_unicode(raw);
        while (!text.empty() && text.front() == '.')
            text.remove_prefix(1);
        if (!text.empty())
            extensions.insert(core::ascii_lowercase(text));
    }
    return extensions;
}

bool is_path_allowed(fs::path const& path, ExtensionSet const& extensions, std::optional<double> max_file_size)
{
    std::error_code error;
    auto const status = fs::status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    if (max_file_size) {
        auto const size = fs::file_size(path, error);
        if (error || static_cast<double>(size) > *max_file_size)
            return false;
    }
    if (extensions.empty())
        return true;
    auto const extension = file_extension(path);
    if (!extension || !core::is_valid_utf8(*extension))
        return false;
    return extensions.contains(core::ascii_lowercase(*extension));
}

std::optional<TaskFileEntry> to_task_file_entry(std::string path_text)
{
    std::error_code error;
    fs::path const path(path_text);
    if (!fs::is_regular_file(fs::status(path, error)) || error)
        return std::nullopt;
    auto const size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return TaskFileEntry {std::move(path_text), size};
}

std::vector<TaskFileEntry> validate_task_files_sync(ValidateTaskFilesPayload const& payload)
{
    auto const extensions = build_extension_set(payload.file_ext);
    std::vector<TaskFileEntry> entries;
    for (auto const& path : payload.paths) {
        if (!is_path_allowed(path, extensions, payload.max_file_size))
            continue;
        if (auto entry = to_task_file_entry(path))
            entries.push_back(std::move(*entry));
    }
    sort_by_path(entries);
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](TaskFileEntry const& left, TaskFileEntry const& right) { return left.path == right.path; }),
                  entries.end());
    return entries;
}

AppResult<std::vector<TaskFileEntry>> scan_task_files_in_directory(ScanTaskFilesInDirectoryPayload const& payload)
{
    auto const extensions = build_extension_set(payload.file_ext);
    std::error_code error;
    fs::path const root(payload.directory_path);
    if (payload.directory_path.empty() || !fs::is_directory(root, error))
        return core::app_error(std::string(kNotADirectory));

    std::vector<TaskFileEntry> entries;
    std::vector<fs::path> pending {root};
    while (!pending.empty()) {
        auto const folder = std::move(pending.back());
        pending.pop_back();
        fs::directory_iterator it(folder, error);
        if (error)
            return core::app_error(error.message());
        for (; it != fs::directory_iterator(); it.increment(error)) {
            auto const type = it->symlink_status(error).type();
            if (error)
                return core::app_error(error.message());
            if (type == fs::file_type::directory) {
                pending.push_back(it->path());
            } else if (type == fs::file_type::regular && is_path_allowed(it->path(), extensions, payload.max_file_size)) {
                if (auto entry = to_task_file_entry(core::to_valid_utf8(it->path().native())))
                    entries.push_back(std::move(*entry));
            }
        }
        if (error)
            return core::app_error(error.message());
    }
    sort_by_path(entries);
    return entries;
}

AppResult<nlohmann::ordered_json> create_task(app::AppState const& state, CreateTaskPayload payload)
{
    if (!payload.input.is_object())
        return core::app_error(std::string(core::kTaskInputMustBeObject));
    if (payload.access_token)
        payload.input[std::string(core::kCloudAccessTokenKey)] = *payload.access_token;
    core::TaskInput request;
    request.product_type = std::move(payload.product_type);
    request.input = std::move(payload.input);
    request.task_role = core::TaskRole::ExecutableRoot;
    return TRY(state.create_task(std::move(request))).to_json();
}

AppResult<nlohmann::ordered_json> create_task_group(app::AppState const& state, CreateTaskGroupPayload payload)
{
    return TRY(state.create_task_group(payload.product_type, std::move(payload.inputs), std::move(payload.access_token))).to_json();
}

AppResult<nlohmann::ordered_json> get_task(app::AppState const& state, GetTaskPayload const& payload)
{
    return task_or_null(TRY(state.task_service().get_task(payload.task_id)));
}

AppResult<nlohmann::ordered_json> list_tasks(app::AppState const& state) { return task_list_json(TRY(state.task_service().list_tasks())); }

AppResult<nlohmann::ordered_json> list_tasks_recent(app::AppState const& state, ListTasksRecentPayload const& payload)
{
    return task_list_json(TRY(state.list_tasks_recent(payload.limit)));
}

AppResult<nlohmann::ordered_json> list_tasks_page(app::AppState const& state, ListTasksPagePayload const& payload)
{
    return TRY(state.list_tasks_filtered_page(payload.query)).to_json();
}

AppResult<nlohmann::ordered_json> list_task_children(app::AppState const& state, ListTaskChildrenPayload const& payload)
{
    return task_list_json(TRY(state.task_service().list_task_children(payload.parent_id)));
}

AppResult<nlohmann::ordered_json> task_summary_counts(app::AppState const& state)
{
    return TRY(state.task_service().task_summary_counts()).to_json();
}

AppResult<nlohmann::ordered_json> retry_task(app::AppState const& state, TaskActionPayload const& payload)
{
    return TRY(state.retry_task(payload.task_id)).to_json();
}

AppResult<nlohmann::ordered_json> cancel_task(app::AppState const& state, TaskActionPayload const& payload)
{
    return task_or_null(TRY(state.cancel_task(payload.task_id)));
}

AppResult<nlohmann::ordered_json> sync_cloud_tasks(app::AppState const& state) { return task_list_json(TRY(state.sync_cloud_tasks())); }

AppResult<nlohmann::ordered_json> sync_cloud_tasks_for_page(app::AppState const& state, SyncCloudTasksPagePayload const& payload)
{
    return task_list_json(TRY(state.sync_cloud_tasks_for_page_local_ids(payload.local_task_ids)));
}

} // namespace velmora::api::tasks
