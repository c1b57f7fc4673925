/*
 * Reads a folder and returns its entries as JSON for an in-page chooser. A request body is decoded
 * into a ListFolderRequest, its path is checked and normalised, and the directory is walked once
 * with the filters applied. The collected entries are then sorted and written out with the
 * folder's path, parent and home.
 */
#include "shell/folder_listing.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/error_format.h"
#include "core/base/text.h"

namespace velmora::shell {

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    bool folder = false;
};

bool extension_matches(std::string_view name, std::vector<std::string> const& extensions)
{
    // One "*" anywhere in the list switches the filter off.
    if (extensions.empty() || std::ranges::find(extensions, "*") != extensions.end())
        return true;
    auto const dot = name.rfind('.');
    // A name without a dot, or with its only dot in front, has no extension. For "a.tar.gz" the
    // extension is "gz", so wanted entries carry no dot.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    auto const extension = name.substr(dot + 1);
    return std::ranges::any_of(extensions, [&](std::string const& wanted) { return core::equals_ignoring_ascii_case(wanted, extension); });
}

nlohmann::ordered_json entry_json(fs::path const& folder, Entry const& entry)
{
    return {{"name", entry.name}, {"path", (folder / entry.name).string()}, {"folder", entry.folder}};
}

} // namespace

core::AppResult<std::string> ListFolderRequest::read_path_or_empty(infra::json::Value const& value)
{
    // TRY returns a read error to the caller at once; only an absent value becomes the empty text.
    return TRY(infra::json::read_optional_string(value)).value_or("");
}

core::AppResult<ListFolderRequest> parse_list_folder_request(std::string_view body)
{
    if (body.empty())
        return ListFolderRequest {};
    return infra::json::decode_text(body, infra::json::read_record<ListFolderRequest>);
}

core::AppResult<nlohmann::ordered_json> list_folder(ListFolderRequest const& request, fs::path const& home, std::size_t limit)
{
    // System calls take C strings and would stop at the NUL, opening a different path from the one
    // named.
    if (request.path.find('\0') != std::string::npos)
        return core::app_error(std::string(kListFolderNul));
    // Normalising works on the text alone: "/a/../b" becomes "/b" without looking at links on
    // disk.
    fs::path const folder = request.path.empty() ? home : fs::path(request.path).lexically_normal();
    if (!folder.is_absolute())
        return core::format_error(kListFolderNotAbsolute, request.path);
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return core::format_error(kListFolderMissing, folder.string());
    fs::directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return core::format_error(kListFolderUnreadable, folder.string());

    std::vector<Entry> entries;
    bool truncated = false;
    for (; walk != fs::directory_iterator(); walk.increment(error)) {
        // An error midway ends the walk, and the entries gathered so far are still returned.
        if (error)
            break;
        auto name = walk->path().filename().string();
        if (name.starts_with('.'))
            continue;
        std::error_code kind_error;
        // Follows symbolic links, so a link to a folder is listed as a folder. Folders skip the
        // extension filter, which keeps them open to navigation.
        bool const is_folder = walk->is_directory(kind_error);
        if (!is_folder && (request.folders_only || !walk->is_regular_file(kind_error) || !extension_matches(name, request.extensions)))
            continue;
        // Checked after the filters, so with a limit of 2 exactly two matches are not truncated,
        // while a third one is.
        if (entries.size() == limit) {
            truncated = true;
            break;
        }
        entries.push_back({std::move(name), is_folder});
    }
    // Sorting follows the limit, so a truncated list holds the first entries the walk met, not the
    // first by name. Names compare by bytes: "B" comes before "a".
    std::ranges::sort(entries, [](Entry const& left, Entry const& right) {
        if (left.folder != right.folder)
            return left.folder;
        return left.name < right.name;
    });

    auto listed = nlohmann::ordered_json::array();
    for (auto const& entry : entries)
        listed.push_back(entry_json(folder, entry));
    auto const parent = folder.parent_path();
    // The root is its own parent; null tells the chooser that there is no way up.
    auto parent_json = parent == folder ? nlohmann::ordered_json() : nlohmann::ordered_json(parent.string());
    return nlohmann::ordered_json {{"path", folder.string()}, {"parent", std::move(parent_json)}, {"home", home.string()},
        {"entries", std::move(listed)}, {"truncated", truncated}};
}

fs::path user_home_folder()
{
    char const* home = std::getenv("HOME");
    fs::path path = home ? fs::path(home) : fs::path();
    return path.is_absolute() ? path : fs::path("/");
}

} // namespace velmora::shell
