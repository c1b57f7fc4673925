/*
 * Finds the workspace folder from the settings, decides whether a path belongs to a library
 * folder, and clears out what cut-off writes left there. Containment is judged twice, on the path
 * text and then on disk with folder links resolved, and both answers must agree. Library folders
 * are matched by their names in the locales listed here, so one created before a change of locale
 * still counts. No result is kept between calls: settings and disk are read anew.
 */
#include "core/library/workspace_library_root.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "core/base/error_format.h"

#include "core/base/text.h"
#include "infra/atomic_file.h"
#include "infra/working_files.h"

namespace velmora::core::library {

namespace fs = std::filesystem;
namespace dirs = core::workspace_library_dirs;
using core::AppResult;

namespace {

// Normalising folds ".." on the text alone, while the disk follows a link first: "lib/link/../x"
// reads as "lib/x" but may lie beside the link's target. Refusing such paths keeps the two checks
// about the same place.
bool has_parent_reference(fs::path const& path)
{
    return std::ranges::any_of(path, [](fs::path const& part) { return part == ".."; });
}

// Components with empty and "." ones left out.
std::size_t significant_component_count(fs::path const& path)
{
    // A trailing slash yields an empty last component, so "a/b/" counts 2, just as "a/b" does.
    return std::ranges::count_if(path, [](fs::path const& part) { return !part.empty() && part != "."; });
}

// Every name a library folder of `kind` has had, under any locale.
std::vector<std::string> library_folder_names(dirs::LibraryKind kind)
{
    std::vector<std::string> names;
    for (auto locale : {"zh-CN", "zh-TW", "en"})
        names.push_back(dirs::library_folder_name(kind, locale));
    // This name is added to those the locales give, so a products folder that bears it is
    // recognised and swept too.
    if (kind == dirs::LibraryKind::Products)
        names.emplace_back("产品库");
    return names;
}

// A folder itself, not a link to one.
bool is_real_folder(fs::path const& path)
{
    std::error_code error;
    // symlink_status reports a link as a link, not as its target. A missing or unreadable path
    // gives a status that is no directory, so the answer is false and nothing is thrown.
    return fs::is_directory(fs::symlink_status(path, error));
}

// The shared folder test knows no scenes folder; scenes compare the same way.
bool is_under_library(fs::path const& workspace, dirs::LibraryKind kind, fs::path const& path)
{
    if (kind != dirs::LibraryKind::Scenes)
        return dirs::is_path_under_library(workspace, kind, path);
    auto const key = dirs::normalize_path_key(path.lexically_normal());
    return std::ranges::any_of(library_folder_names(kind), [&](std::string const& name) {
        auto const folder = dirs::normalize_path_key((workspace / name).lexically_normal());
        // The slash after the prefix matters: "/w/lib2/x" starts with "/w/lib", but the next
        // character is "2", so it is not below it. The folder itself passes here, and callers that
        // want strict containment rule it out with is_library_folder.
        return key == folder || (key.starts_with(folder) && key.size() > folder.size() && key[folder.size()] == '/');
    });
}

} // namespace

AppResult<fs::path> require_workspace_folder(infra::db::SettingsRepository const& settings)
{
    auto const workspace = TRY(settings.get_workspace_directory());
    if (!workspace)
        return core::app_error(std::string(kWorkspaceNotConfigured));
    fs::path folder(std::string(core::trim_unicode(*workspace)));
    std::error_code error;
    // is_directory follows links, so a link to a folder is accepted. The error code overload turns
    // a failed lookup into false instead of an exception.
    if (!fs::is_directory(folder, error))
        return core::app_error(std::string(kWorkspaceInvalid));
    return folder;
}

bool is_library_folder(fs::path const& workspace, dirs::LibraryKind kind, fs::path const& path)
{
    auto const key = dirs::normalize_path_key(path.lexically_normal());
    return std::ranges::any_of(library_folder_names(kind),
        [&](std::string const& name) { return key == dirs::normalize_path_key((workspace / name).lexically_normal()); });
}

namespace {

// Where `path` lies on disk with the links of its folders resolved, its last
// component kept as it is; nothing when a folder on its way does not exist.
std::optional<fs::path> real_location(fs::path const& path)
{
    auto normal = path.lexically_normal();
    // A path such as "a/b/" normalises to one with an empty file name. Dropping that makes "b" the
    // last component, which would otherwise be resolved as a parent.
    if (!normal.has_filename())
        normal = normal.parent_path();
    std::error_code error;
    // Only the parent has to exist. The last component may be missing or be a link, and is
    // appended unresolved.
    auto const real_parent = fs::canonical(normal.parent_path(), error);
    if (error)
        return std::nullopt;
    return real_parent / normal.filename();
}

// The path of `real_path` below `real_folder`, empty when it is not below it.
fs::path relative_below(fs::path const& real_folder, fs::path const& real_path)
{
    auto relative = real_path.lexically_relative(real_folder);
    // The same folder gives ".", which counts zero components, and a path elsewhere starts with
    // "..". Below "/w", "/w/p/x" gives "p/x" and is kept.
    if (relative.empty() || significant_component_count(relative) == 0 || *relative.begin() == "..")
        return {};
    return relative;
}

} // namespace

bool is_strictly_inside_library(fs::path const& workspace, dirs::LibraryKind kind, fs::path const& path)
{
    // The tests on the text come first, so a path that fails them costs no disk access.
    if (has_parent_reference(path) || !is_under_library(workspace, kind, path) || is_library_folder(workspace, kind, path))
        return false;
    std::error_code error;
    auto const real_workspace = fs::canonical(workspace, error);
    if (error)
        return false;
    auto const real_path = real_location(path);
    // At least two components are needed below the workspace, the library folder and an entry in
    // it: "lib/item" passes, "item" alone does not.
    if (!real_path || significant_component_count(relative_below(real_workspace, *real_path)) < 2)
        return false;
    // Repeating the name tests on the resolved path catches links on the way: if "lib/link" leads
    // to "/other", then "lib/link/x" resolves to "/other/x" and is refused.
    return is_under_library(real_workspace, kind, *real_path) && !is_library_folder(real_workspace, kind, *real_path);
}

bool is_strictly_inside_folder(fs::path const& folder, fs::path const& path)
{
    if (folder.empty() || has_parent_reference(path))
        return false;
    std::error_code error;
    auto const real_folder = fs::canonical(folder, error);
    if (error)
        return false;
    auto const real_path = real_location(path);
    // relative_below is empty for the folder itself as well as for paths outside it, which is what
    // makes the test strict.
    return real_path && !relative_below(real_folder, *real_path).empty();
}

AppResult<fs::path> ensure_workspace_library_root(
    infra::db::SettingsRepository const& settings, core::workspace_library_dirs::LibraryKind kind)
{
    auto const workspace = TRY(settings.get_workspace_directory());
    if (!workspace)
        return core::app_error(std::string(kWorkspaceNotConfiguredKey));
    auto const locale = TRY(settings.get_app_locale());
    fs::path root = fs::path(*workspace) / core::workspace_library_dirs::library_folder_name(kind, locale);
    std::error_code error;
    // An existing folder is no error for create_directories, so repeated calls give the same root.
    fs::create_directories(root, error);
    if (error)
        return core::format_error(kCreateWorkspaceLibraryFailed, error.message());
    return root;
}

namespace {

// What cut-off writes left in `folder`: imports' temporaries, video parts, and
// the frames of strips, which go to the ".tmp" folder beside their video.
void remove_leftovers_in(fs::path const& folder)
{
    infra::atomic_file::remove_leftover_temporaries(folder);
    infra::working_files::remove_abandoned(folder);
    // The strips folder is tested as a real folder first, so a link of that name is not swept
    // through.
    if (auto const strips = folder / infra::working_files::kStripOutputFolder; is_real_folder(strips))
        infra::working_files::remove_abandoned(strips);
}

} // namespace

void remove_leftover_library_temporaries(fs::path const& workspace)
{
    for (auto kind : {dirs::LibraryKind::Products, dirs::LibraryKind::Models, dirs::LibraryKind::Assets, dirs::LibraryKind::Scenes}) {
        for (auto const& name : library_folder_names(kind)) {
            auto const library = workspace / name;
            if (!is_real_folder(library))
                continue;
            remove_leftovers_in(library);
            std::error_code error;
            // The sweep goes one level down and no further. An error ends the walk of this library
            // only, since each library has its own error code, and the remaining ones are still
            // swept.
            for (fs::directory_iterator it(library, error), end; !error && it != end; it.increment(error)) {
                if (is_real_folder(it->path()))
                    remove_leftovers_in(it->path());
            }
        }
    }
}

} // namespace velmora::core::library
