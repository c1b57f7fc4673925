/*
 * Works out where the application keeps its data and finds its installed resources on Linux. Most
 * paths hang on the application root, which app_root_for() picks from the executable, the current
 * folder and the per-user data folder, in that order. Nothing is cached, so a change of folder or
 * environment between calls can move the result. The functions probe for existing files and
 * compose paths but create nothing.
 */
#include "infra/config/app_paths.h"

#include <cstdlib>
#include <string>

#include "core/base/text.h"

namespace velmora::infra::config {

namespace fs = std::filesystem;

namespace {

// A dangling link counts as absent, and lookup errors come back as false instead of throwing.
bool exists_following_links(fs::path const& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

bool is_dev_tree(fs::path const& folder)
{
    return exists_following_links(folder / kWebManifestName) && exists_following_links(folder / kNativeProjectFolder);
}

std::optional<std::string> env_text(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || !core::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

fs::path current_dir_or_dot()
{
    std::error_code error;
    auto current = fs::current_path(error);
    return error ? fs::path(".") : current;
}

constexpr std::string_view kPackagedResourceDirs[] = {"share/velmora-ai/resources", "share/velmora-ai"};

} // namespace

std::optional<fs::path> current_executable_path()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

std::optional<fs::path> find_dev_project_root_from(fs::path const& start)
{
    // From "/w/app/build/x" this tries that path itself, then "/w/app/build" and "/w/app",
    // stopping at the first that holds both markers.
    fs::path candidate = start;
    while (true) {
        if (is_dev_tree(candidate))
            return candidate;
        // "/" has no relative part and was itself tested just above, so the search ends here.
        if (!candidate.has_relative_path())
            return std::nullopt;
        auto parent = candidate.parent_path();
        if (parent == candidate)
            return std::nullopt;
        candidate = parent;
    }
}

std::optional<fs::path> find_dev_project_root_from_exe()
{
    auto executable = current_executable_path();
    if (!executable)
        return std::nullopt;
    return find_dev_project_root_from(*executable);
}

fs::path app_root_for(std::optional<fs::path> const& executable, fs::path const& current_dir)
{
    if (executable) {
        if (auto root = find_dev_project_root_from(*executable))
            return *root;
    }
    // Covers a start from inside the backend folder: "/w/app/src" gives "/w/app" when package.json
    // is there. Only this one level is tried, not every ancestor as for the executable.
    if (current_dir.filename() == kNativeProjectFolder && current_dir.has_parent_path() && current_dir.parent_path() != current_dir
        && exists_following_links(current_dir.parent_path() / kWebManifestName))
        return current_dir.parent_path();
    if (is_dev_tree(current_dir))
        return current_dir;
    return packaged_app_data_dir();
}

fs::path app_root_dir() { return app_root_for(current_executable_path(), current_dir_or_dot()); }

fs::path packaged_app_data_dir()
{
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
    if (auto data_home = env_text("XDG_DATA_HOME"); data_home && fs::path(*data_home).is_absolute())
        return fs::path(*data_home) / kAppIdentifier;
    if (auto home = env_text("HOME"))
        return fs::path(*home) / ".local" / "share" / kAppIdentifier;
    return fs::path(kAppIdentifier);
}

fs::path resolve_app_relative_path(fs::path const& path)
{
    if (path.is_absolute())
        return path;
    return app_root_dir() / path;
}

fs::path local_dir() { return app_root_dir() / kLocalFolder; }

fs::path default_database_path(fs::path const& app_root) { return app_root / kLocalFolder / kDatabaseFileName; }

fs::path default_database_path() { return default_database_path(app_root_dir()); }

fs::path secrets_dir_for(fs::path const& database_path) { return database_path.parent_path() / kSecretFolderName; }

std::optional<fs::path> find_packaged_resource(std::string_view name)
{
    auto executable = current_executable_path();
    if (!executable)
        return std::nullopt;
    std::error_code error;
    // Resolves remaining links so that the prefix comes from the real install folder; if that
    // fails, the unresolved path serves.
    auto canonical = fs::canonical(*executable, error);
    fs::path resolved = error ? *executable : canonical;
    fs::path bin_dir = resolved.parent_path();
    if (bin_dir.empty() || !bin_dir.has_parent_path())
        return std::nullopt;
    fs::path prefix = bin_dir.parent_path();
    // For "/opt/v/bin/velmora-ai" the prefix is "/opt/v". The "resources" folder is tried before
    // its parent, so a name present in both is taken from there.
    for (auto folder : kPackagedResourceDirs) {
        auto candidate = prefix / folder / name;
        if (fs::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

} // namespace velmora::infra::config
