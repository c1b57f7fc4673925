#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

// The served host's stand-in for the native open dialog lists folders for the
// in-page chooser. It lists names only and never hands out file contents.
namespace velmora::shell {

inline constexpr std::string_view kShellCallListFolder = "shell/list_folder";
inline constexpr std::string_view kListFolderNotAbsolute = "the path is not absolute: {}";
inline constexpr std::string_view kListFolderNul = "the path holds a NUL byte";
inline constexpr std::string_view kListFolderMissing = "no such folder: {}";
inline constexpr std::string_view kListFolderUnreadable = "the folder cannot be read: {}";

// At most this many entries are listed; the answer says when more were left out.
inline constexpr std::size_t kListFolderEntryLimit = 5000;

struct ListFolderRequest {
    // Empty: the user's home.
    std::string path;
    // Files whose extension is one of these, without regard to letter case;
    // empty or "*" lists every file.
    std::vector<std::string> extensions;
    bool folders_only = false;

    // A text; null reads as empty.
    static core::AppResult<std::string> read_path_or_empty(infra::json::Value const& value);

    static constexpr auto kJson = infra::json::json_record("ListFolderRequest", infra::json::RecordLayout::Object,
        infra::json::json_field("path", &ListFolderRequest::path, read_path_or_empty),
        infra::json::json_field("extensions", &ListFolderRequest::extensions, infra::json::read_string_list),
        infra::json::json_field("foldersOnly", &ListFolderRequest::folders_only, infra::json::read_bool));
};

[[nodiscard]] core::AppResult<ListFolderRequest> parse_list_folder_request(std::string_view body);

// The folder's entries, folders first, each group by name; hidden entries
// (a leading dot) are left out. `home` is where an empty path leads.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_folder(
    ListFolderRequest const& request, std::filesystem::path const& home, std::size_t limit = kListFolderEntryLimit);

// $HOME, or the root when it is unset or not absolute.
std::filesystem::path user_home_folder();

} // namespace velmora::shell
