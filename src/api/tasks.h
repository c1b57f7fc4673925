#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_state/app_state.h"
#include "core/error.h"
#include "infra/json/strict_json.h"

// The task commands: creation, queries and actions, and the checks of files
// picked as task inputs.
namespace velmora::api::tasks {

inline constexpr std::string_view kNotADirectory = "所选路径不是文件夹";

struct CreateTaskPayload {
    std::string product_type;
    nlohmann::json input;
    std::optional<std::string> access_token;
    [[nodiscard]] static core::AppResult<CreateTaskPayload> decode(infra::json::Value const& value);
};

struct CreateTaskGroupPayload {
    std::string product_type;
    std::vector<nlohmann::json> inputs;
    std::optional<std::string> access_token;
    [[nodiscard]] static core::AppResult<CreateTaskGroupPayload> decode(infra::json::Value const& value);
};

struct GetTaskPayload {
    std::string task_id;
    [[nodiscard]] static core::AppResult<GetTaskPayload> decode(infra::json::Value const& value);
};

struct TaskActionPayload {
    std::string task_id;
    [[nodiscard]] static core::AppResult<TaskActionPayload> decode(infra::json::Value const& value);
};

struct ListTasksRecentPayload {
    std::uint64_t limit = 0;
    [[nodiscard]] static core::AppResult<ListTasksRecentPayload> decode(infra::json::Value const& value);
};

struct ListTaskChildrenPayload {
    std::string parent_id;
    [[nodiscard]] static core::AppResult<ListTaskChildrenPayload> decode(infra::json::Value const& value);
};

struct SyncCloudTasksPagePayload {
    std::vector<std::string> local_task_ids;
    [[nodiscard]] static core::AppResult<SyncCloudTasksPagePayload> decode(infra::json::Value const& value);
};

struct ListTasksPagePayload {
    infra::db::TaskPageQuery query;
    [[nodiscard]] static core::AppResult<ListTasksPagePayload> decode(infra::json::Value const& value);
};

struct ValidateTaskFilesPayload {
    std::vector<std::string> paths;
    std::optional<std::vector<std::string>> file_ext;
    std::optional<double> max_file_size;
    [[nodiscard]] static core::AppResult<ValidateTaskFilesPayload> decode(infra::json::Value const& value);
};

struct ScanTaskFilesInDirectoryPayload {
    std::string directory_path;
    std::optional<std::vector<std::string>> file_ext;
    std::optional<double> max_file_size;
    [[nodiscard]] static core::AppResult<ScanTaskFilesInDirectoryPayload> decode(infra::json::Value const& value);
};

struct TaskFileEntry {
    std::string path;
    std::uint64_t size_bytes = 0;

    nlohmann::ordered_json to_json() const;
    bool operator==(TaskFileEntry const&) const = default;
};

nlohmann::ordered_json task_file_entries_json(std::vector<TaskFileEntry> const& entries);

using ExtensionSet = std::set<std::string>;

// Trimmed, without leading dots, ASCII lower-cased; blanks dropped. Empty
// means every extension.
ExtensionSet build_extension_set(std::optional<std::vector<std::string>> const& file_ext);
// An existing regular file (links followed) within the size limit whose
// extension is in the set.
bool is_path_allowed(std::filesystem::path const& path, ExtensionSet const& extensions, std::optional<double> max_file_size);
std::optional<TaskFileEntry> to_task_file_entry(std::string path_text);

// Never fails: paths that do not qualify are left out. Sorted by path bytes,
// each path once.
std::vector<TaskFileEntry> validate_task_files_sync(ValidateTaskFilesPayload const& payload);
// Every qualifying file of the folder tree; symbolic links are not followed.
[[nodiscard]] core::AppResult<std::vector<TaskFileEntry>> scan_task_files_in_directory(ScanTaskFilesInDirectoryPayload const& payload);

// Command bodies; JSON results.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_task(app::AppState const& state, CreateTaskPayload payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_task_group(app::AppState const& state, CreateTaskGroupPayload payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> get_task(app::AppState const& state, GetTaskPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_tasks(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_tasks_recent(app::AppState const& state, ListTasksRecentPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_tasks_page(app::AppState const& state, ListTasksPagePayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_task_children(app::AppState const& state, ListTaskChildrenPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> task_summary_counts(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> retry_task(app::AppState const& state, TaskActionPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> cancel_task(app::AppState const& state, TaskActionPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> sync_cloud_tasks(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> sync_cloud_tasks_for_page(app::AppState const& state,
                                                                               SyncCloudTasksPagePayload const& payload);

} // namespace velmora::api::tasks
