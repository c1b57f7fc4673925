/*
 * Finds the folder of one library from two stored settings, the workspace folder and the locale,
 * and makes sure it exists before returning it.
 */
#include "api/workspace_library_root.h"

#include <system_error>

#include <fmt/format.h>

namespace velmora::api {

namespace fs = std::filesystem;
using core::AppResult;

AppResult<fs::path> ensure_workspace_library_root(
    infra::db::SettingsRepository const& settings, core::workspace_library_dirs::LibraryKind kind)
{
    auto const workspace = TRY(settings.get_workspace_directory());
    // A failed read has already returned above; this is a successful read of a setting that holds
    // nothing.
    if (!workspace)
        return core::app_error(std::string(kWorkspaceNotConfiguredKey));
    auto const locale = TRY(settings.get_app_locale());
    fs::path root = fs::path(*workspace) / core::workspace_library_dirs::library_folder_name(kind, locale);
    std::error_code error;
    // A folder that already exists is no error, so repeated calls are fine.
    fs::create_directories(root, error);
    if (error)
        return core::app_error(fmt::format(fmt::runtime(kCreateWorkspaceLibraryFailed), error.message()));
    return root;
}

} // namespace velmora::api
