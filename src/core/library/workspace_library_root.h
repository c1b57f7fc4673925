#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/error.h"
#include "core/base/workspace_library_dirs.h"
#include "infra/db/settings_repository.h"

// The workspace folder and the library folders under it.
namespace velmora::core::library {

inline constexpr std::string_view kWorkspaceNotConfigured = "请先在系统设置中配置工作目录。";
inline constexpr std::string_view kWorkspaceInvalid = "工作目录无效或不存在，请在系统设置中重新选择。";
inline constexpr std::string_view kWorkspaceNotConfiguredKey = "app_state_workspace_not_configured";
inline constexpr std::string_view kCreateWorkspaceLibraryFailed = "app_state_create_workspace_library_failed:{}";

// The trimmed workspace folder, which must be an existing folder.
[[nodiscard]] core::AppResult<std::filesystem::path> require_workspace_folder(infra::db::SettingsRepository const& settings);

// The library folder of `kind`, named for the stored locale, under the
// workspace folder; created with its missing ancestors when absent.
[[nodiscard]] core::AppResult<std::filesystem::path> ensure_workspace_library_root(
    infra::db::SettingsRepository const& settings, core::workspace_library_dirs::LibraryKind kind);

// Whether `path` is the library folder of `kind` itself, under any locale's
// name (lexically).
bool is_library_folder(
    std::filesystem::path const& workspace, core::workspace_library_dirs::LibraryKind kind, std::filesystem::path const& path);

// Whether `path` lies strictly inside a library folder of `kind`, under any
// locale's name: lexically, with no ".." component, and again on disk with
// the links of its folders resolved. The last component itself is not
// followed, so a link inside the library counts as inside.
bool is_strictly_inside_library(
    std::filesystem::path const& workspace, core::workspace_library_dirs::LibraryKind kind, std::filesystem::path const& path);

// Whether `path` lies strictly inside `folder` (the folder itself is not
// inside): lexically, with no ".." component, and again on disk with the links
// of its folders and of `folder` resolved. The last component itself is not
// followed, so a link inside the folder counts as inside.
bool is_strictly_inside_folder(std::filesystem::path const& folder, std::filesystem::path const& path);

// Removes the temporary files that imports, video splits and frame strips cut
// off by a crash or a kill left in the library folders of `workspace` and in
// the folders directly below them (dated asset folders, product folders), and
// in the ".tmp" folder of each. Links are not followed.
void remove_leftover_library_temporaries(std::filesystem::path const& workspace);

} // namespace velmora::core::library
