/*
 * Picks the files a task can take, from a list of paths or from a whole folder tree. Both ways
 * build the extension set once, put each candidate through is_path_allowed, turn what passes into
 * an entry with size and modification time, and sort by path. They differ on failure: the list
 * check drops a bad path, while the scan ends with an error when a folder cannot be read.
 */
#include "api/task_files.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/base/text.h"

namespace velmora::api::tasks {

using core::AppResult;
namespace fs = std::filesystem;

namespace {

// The text after the final component's last dot; none without a dot or when
// the only dot leads the name.
std::optional<std::string> file_extension(fs::path const& path)
{
    auto const name = path.filename().native();
    auto const dot = name.rfind('.');
    // "a.tar.gz" gives "gz", ".profile" gives none, and "name." gives an empty text, which matches
    // no set entry because blanks are not inserted.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

void sort_by_path(std::vector<TaskFileEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](TaskFileEntry const& left, TaskFileEntry const& right) { return left.path < right.path; });
}

} // namespace

ExtensionSet build_extension_set(std::optional<std::vector<std::string>> const& file_ext)
{
    ExtensionSet extensions;
    if (!file_ext)
        return extensions;
    for (auto const& raw : *file_ext) {
        auto text = core::trim_unicode(raw);
        // " .MP4" and "mp4" both end up as the single entry "mp4".
        while (!text.empty() && text.front() == '.')
            text.remove_prefix(1);
        if (!text.empty())
            extensions.insert(core::ascii_lowercase(text));
    }
    return extensions;
}

bool is_path_allowed(fs::path const& path, ExtensionSet const& extensions, std::optional<double> max_file_size)
{
    std::error_code error;
    // The error_code overloads do not throw for a missing or unreadable path; it simply does not
    // qualify.
    auto const status = fs::status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    if (max_file_size) {
        auto const size = fs::file_size(path, error);
        // The limit is inclusive: with 1000, a file of 1000 bytes passes and one of 1001 does not.
        if (error || static_cast<double>(size) > *max_file_size)
            return false;
    }
    if (extensions.empty())
        return true;
    auto const extension = file_extension(path);
    // Once a set is given, a name without an extension, or with one that is not valid UTF-8, is
    // refused.
    if (!extension || !core::is_valid_utf8(*extension))
        return false;
    return extensions.contains(core::ascii_lowercase(*extension));
}

std::optional<TaskFileEntry> to_task_file_entry(std::string path_text)
{
    std::error_code error;
    fs::path const path(path_text);
    // The file is looked at again, so one that vanished after is_path_allowed gives no entry
    // instead of a wrong one.
    if (!fs::is_regular_file(fs::status(path, error)) || error)
        return std::nullopt;
    auto const size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    auto const modified = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // The file clock may count from another epoch, so the time is moved to the system clock first.
    // The cast cuts off the fraction: 1.9996 s becomes 1999.
    auto const modified_ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(modified).time_since_epoch());
    return TaskFileEntry {std::move(path_text), size, modified_ms.count()};
}

std::vector<TaskFileEntry> validate_task_files_sync(ValidateTaskFilesPayload const& payload)
{
    auto const extensions = build_extension_set(payload.file_ext);
    std::vector<TaskFileEntry> entries;
    for (auto const& path : payload.paths) {
        if (!is_path_allowed(path, extensions, payload.max_file_size))
            continue;
        if (auto entry = to_task_file_entry(path))
            entries.push_back(std::move(*entry));
    }
    // unique drops only equal neighbours, so the sort must come first: b, a, b becomes a, b, b and
    // then a, b.
    sort_by_path(entries);
    entries.erase(std::unique(entries.begin(), entries.end(),
                      [](TaskFileEntry const& left, TaskFileEntry const& right) { return left.path == right.path; }),
        entries.end());
    return entries;
}

AppResult<std::vector<TaskFileEntry>> scan_task_files_in_directory(ScanTaskFilesInDirectoryPayload const& payload)
{
    auto const extensions = build_extension_set(payload.file_ext);
    std::error_code error;
    fs::path const root(payload.directory_path);
    // is_directory is false for a missing path too, so that gets the same error as a plain file.
    // It follows links, so the root itself may be a link to a folder.
    if (payload.directory_path.empty() || !fs::is_directory(root, error))
        return core::app_error(std::string(kNotADirectory));

    std::vector<TaskFileEntry> entries;
    // Folders still to be read. An explicit stack keeps a deep tree from using up the call stack,
    // and the visiting order does not matter because the entries are sorted at the end.
    std::vector<fs::path> pending {root};
    while (!pending.empty()) {
        auto const folder = std::move(pending.back());
        pending.pop_back();
        fs::directory_iterator it(folder, error);
        if (error)
            return core::app_error(error.message());
        for (; it != fs::directory_iterator(); it.increment(error)) {
            // Gives the type of the link itself, so a linked folder is not entered and a loop of
            // links cannot keep the walk going.
            auto const type = it->symlink_status(error).type();
            if (error)
                return core::app_error(error.message());
            if (type == fs::file_type::directory) {
                pending.push_back(it->path());
            } else if (type == fs::file_type::regular && is_path_allowed(it->path(), extensions, payload.max_file_size)) {
                if (auto entry = to_task_file_entry(core::to_valid_utf8(it->path().native())))
                    entries.push_back(std::move(*entry));
            }
        }
        // A failed increment turns the iterator into the end iterator, which leaves the loop
        // normally; without this check a partly read folder would pass as complete.
        if (error)
            return core::app_error(error.message());
    }
    sort_by_path(entries);
    return entries;
}

} // namespace velmora::api::tasks
