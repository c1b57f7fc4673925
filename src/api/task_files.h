#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// The checks of files picked as task inputs: which paths, or which files of
// a folder tree, a task form can take.
namespace velmora::api::tasks {

using namespace infra::json::records;

inline constexpr std::string_view kNotADirectory = "所选路径不是文件夹";

struct ValidateTaskFilesPayload {
    std::vector<std::string> paths;
    std::optional<std::vector<std::string>> file_ext;
    std::optional<double> max_file_size;

    static constexpr auto kJson = json_record("ValidateTaskFilesPayload", RecordLayout::ObjectOrArray,
        json_field("paths", &ValidateTaskFilesPayload::paths, infra::json::read_path_list, Presence::Required),
        json_field("fileExt", &ValidateTaskFilesPayload::file_ext, nullable(infra::json::read_string_list)),
        json_field("maxFileSize", &ValidateTaskFilesPayload::max_file_size, nullable(infra::json::read_f64)));
};

struct ScanTaskFilesInDirectoryPayload {
    std::string directory_path;
    std::optional<std::vector<std::string>> file_ext;
    std::optional<double> max_file_size;

    static constexpr auto kJson = json_record("ScanTaskFilesInDirectoryPayload", RecordLayout::ObjectOrArray,
        json_field("directoryPath", &ScanTaskFilesInDirectoryPayload::directory_path, infra::json::read_path, Presence::Required),
        json_field("fileExt", &ScanTaskFilesInDirectoryPayload::file_ext, nullable(infra::json::read_string_list)),
        json_field("maxFileSize", &ScanTaskFilesInDirectoryPayload::max_file_size, nullable(infra::json::read_f64)));
};

struct TaskFileEntry {
    std::string path;
    std::uint64_t size_bytes = 0;
    // Milliseconds since the epoch; with the size it tells a rewritten file.
    std::int64_t modified_at_ms = 0;

    static constexpr auto kJson = json_record("TaskFileEntry", RecordLayout::Object,
        json_field("path", &TaskFileEntry::path, infra::json::read_string, Presence::Required),
        json_field("sizeBytes", &TaskFileEntry::size_bytes, infra::json::read_u64, Presence::Required),
        json_field("modifiedAtMs", &TaskFileEntry::modified_at_ms, infra::json::read_i64, Presence::Required));
    bool operator==(TaskFileEntry const&) const = default;
};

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

} // namespace velmora::api::tasks
