/*
 * Stores the workspace folder and the application locale through the settings repository and
 * returns the stored value. The folder is checked, created, resolved and then stored, in that
 * order, so a path that is refused or cannot be created does not reach the settings.
 */
#include "api/settings.h"

#include <filesystem>
#include <system_error>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/workspace_library_dirs.h"

namespace velmora::api::settings {

namespace fs = std::filesystem;
using core::AppResult;

AppResult<std::string> set_workspace_directory(infra::db::SettingsRepository const& settings, std::string_view path)
{
    auto const trimmed = std::string(core::trim_unicode(path));
    if (trimmed.empty())
        return core::app_error(std::string(kWorkspacePathEmpty));
    // A relative path would land under whatever folder the process runs in.
    if (!fs::path(trimmed).is_absolute())
        return core::format_error(kWorkspacePathNotAbsolute, trimmed);

    std::error_code error;
    // A folder that already exists is no error, so the same path can be set again.
    fs::create_directories(trimmed, error);
    if (error)
        return core::format_error(kCannotCreateWorkspace, error.message());

    // Must follow the creation, since canonical fails on a missing path. Without links,
    // "/data/a/../b" is stored as "/data/b".
    auto const canonical = fs::canonical(trimmed, error);
    std::string const stored = error ? trimmed : core::to_valid_utf8(canonical.native());
    TRY_VOID(settings.set_workspace_directory(stored));
    return stored;
}

AppResult<std::string> set_app_locale(infra::db::SettingsRepository const& settings, std::string_view locale)
{
    auto code = core::workspace_library_dirs::normalize_app_locale(locale);
    TRY_VOID(settings.set_string_setting(infra::db::kSettingAppLocale, code));
    return code;
}

} // namespace velmora::api::settings
