#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/folder_name.h"
#include "core/library/workspace_library_root.h"
#include "infra/db/settings_repository.h"
#include "infra/exclusive_create.h"
#include "infra/json/json_record.h"
#include "infra/launcher.h"

// The file commands: the desktop's file manager and browser, writing and
// removing files, free numbered names and new product folders. Every path or
// address of a payload is trimmed of white space first; relative paths are
// taken from the process's working folder.
namespace velmora::api::paths {

using namespace infra::json::records;

inline constexpr std::string_view kDirectoryUnavailable = "目录不存在或尚不可用。";
inline constexpr std::string_view kOpenDirectoryFailed = "打开目录失败: {}";
inline constexpr std::string_view kFileUnavailable = "文件不存在或尚不可用。";
inline constexpr std::string_view kRevealPathFailed = "在文件管理器中定位文件失败: {}";
inline constexpr std::string_view kUrlEmpty = "链接不能为空。";
inline constexpr std::string_view kUrlNotHttp = "仅支持 http 或 https 链接。";
inline constexpr std::string_view kOpenBrowserFailed = "打开浏览器失败: {}";
inline constexpr std::string_view kFilePathEmpty = "文件路径不能为空。";
inline constexpr std::string_view kFilePathWithoutParent = "文件路径无效，缺少父目录。";
inline constexpr std::string_view kCreateDirectoryFailed = "创建目录失败: {}";
inline constexpr std::string_view kSaveFileFailed = "保存文件失败: {}";
inline constexpr std::string_view kFileOutsideFolder = "文件不在指定目录内，未删除。";
// The workspace folder's texts, shared with the libraries.
using core::library::kWorkspaceInvalid;
using core::library::kWorkspaceNotConfigured;
inline constexpr std::string_view kCreateSaveDirectoryFailed = "创建保存目录失败: {}";
inline constexpr std::string_view kNoUniqueSaveDirectory = "无法分配唯一保存目录，请更换商品名称后重试。";

inline constexpr std::string_view kUntitledProduct = "未命名产品";
inline constexpr int kLastProductDirectoryIndex = 10000;

struct OpenDirectoryPayload {
    std::string directory_path;

    static constexpr auto kJson = json_record("OpenDirectoryPayload", RecordLayout::Object,
        json_field("directoryPath", &OpenDirectoryPayload::directory_path, infra::json::read_path, Presence::Required));
};

struct RevealPathPayload {
    std::string file_path;

    static constexpr auto kJson = json_record("RevealPathPayload", RecordLayout::Object,
        json_field("filePath", &RevealPathPayload::file_path, infra::json::read_path, Presence::Required));
};

struct OpenExternalUrlPayload {
    std::string url;

    static constexpr auto kJson = json_record("OpenExternalUrlPayload", RecordLayout::Object,
        json_field("url", &OpenExternalUrlPayload::url, infra::json::read_string, Presence::Required));
};

struct SaveBinaryFilePayload {
    std::string file_path;
    std::string bytes;

    static constexpr auto kJson = json_record("SaveBinaryFilePayload", RecordLayout::Object,
        json_field("filePath", &SaveBinaryFilePayload::file_path, infra::json::read_path, Presence::Required),
        json_field("bytes", &SaveBinaryFilePayload::bytes, infra::json::read_byte_list, Presence::Required));
};

struct RemoveFileIfExistsPayload {
    std::string file_path;
    // When given, only a file strictly inside this folder is removed.
    std::optional<std::string> inside_folder {};

    static constexpr auto kJson = json_record("RemoveFileIfExistsPayload", RecordLayout::Object,
        json_field("filePath", &RemoveFileIfExistsPayload::file_path, infra::json::read_path, Presence::Required),
        json_field("insideFolder", &RemoveFileIfExistsPayload::inside_folder, infra::json::read_optional_path));
};

struct ResolveIncrementalFilePathPayload {
    std::string desired_path;

    static constexpr auto kJson = json_record("ResolveIncrementalFilePathPayload", RecordLayout::Object,
        json_field("desiredPath", &ResolveIncrementalFilePathPayload::desired_path, infra::json::read_path, Presence::Required));
};

struct AllocateProductLibraryDirPayload {
    std::string product_title;

    static constexpr auto kJson = json_record("AllocateProductLibraryDirPayload", RecordLayout::Object,
        json_field("productTitle", &AllocateProductLibraryDirPayload::product_title, infra::json::read_string, Presence::Required));
};

[[nodiscard]] core::AppResult<void> open_directory(infra::Launcher& launcher, OpenDirectoryPayload const& payload);
// A folder is accepted as well as a file.
[[nodiscard]] core::AppResult<void> reveal_path_in_file_manager(infra::Launcher& launcher, RevealPathPayload const& payload);
[[nodiscard]] core::AppResult<void> open_external_url(infra::Launcher& launcher, OpenExternalUrlPayload const& payload);
// Creates missing parent folders; the file is replaced whole, never left half
// written.
[[nodiscard]] core::AppResult<void> save_binary_file(SaveBinaryFilePayload const& payload);
// Removes a regular file (or a link to one); leaves anything else alone and
// never fails.
// Fails with kFileOutsideFolder for a file outside the payload's folder.
[[nodiscard]] core::AppResult<void> remove_file_if_exists(RemoveFileIfExistsPayload const& payload);
[[nodiscard]] core::AppResult<std::string> resolve_incremental_file_path(ResolveIncrementalFilePathPayload const& payload);
// A new folder in the products library named after the title.
[[nodiscard]] core::AppResult<std::string> allocate_product_library_directory(
    infra::db::SettingsRepository const& settings, AllocateProductLibraryDirPayload const& payload);

// True when the lower-case text begins with "http://" or "https://".
bool is_http_url(std::string_view text);

// The workspace and file helpers these commands share with the libraries.
using core::sanitize_folder_name;
using core::library::require_workspace_folder;
using infra::exclusive_create::create_new_folder;
using infra::exclusive_create::NewFolder;
using infra::exclusive_create::path_exists;

} // namespace velmora::api::paths
