#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/workspace_library_dirs.h"
#include "infra/db/settings_repository.h"

namespace velmora::api {

inline constexpr std::string_view kWorkspaceNotConfiguredKey = "app_state_workspace_not_configured";
inline constexpr std::string_view kCreateWorkspaceLibraryFailed = "app_state_create_workspace_library_failed:{}";

// The library folder of `kind`, named for the stored locale, under the
// workspace folder; created with its missing ancestors when absent.
[[nodiscard]] core::AppResult<std::filesystem::path> ensure_workspace_library_root(
    infra::db::SettingsRepository const& settings, core::workspace_library_dirs::LibraryKind kind);

} // namespace velmora::api
