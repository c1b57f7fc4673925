#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/db/settings_repository.h"

// The setters of the workspace folder and the locale; the getters are the
// settings repository's own.
namespace velmora::api::settings {

inline constexpr std::string_view kWorkspacePathEmpty = "app_state_workspace_path_empty";
inline constexpr std::string_view kWorkspacePathNotAbsolute = "app_state_workspace_path_not_absolute:{}";
inline constexpr std::string_view kCannotCreateWorkspace = "app_state_cannot_create_workspace:{}";

// Creates the folder with its missing ancestors and stores its canonical form
// (the trimmed text when it cannot be resolved); returns what was stored.
[[nodiscard]] core::AppResult<std::string> set_workspace_directory(infra::db::SettingsRepository const& settings, std::string_view path);

// Stores the locale code that `locale` normalises to, and returns it.
[[nodiscard]] core::AppResult<std::string> set_app_locale(infra::db::SettingsRepository const& settings, std::string_view locale);

} // namespace velmora::api::settings
