#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// Old path text -> new path text of the files one base-image change moved.
using RenameMap = std::map<std::string, std::string>;

// The snapshot document with every item that shows a moved file pointed at
// its new path and name (its crop and cover dropped), as compact JSON with
// sorted keys; none when the map is empty, the text is not a document with an
// `items` array, or no item named a moved file.
std::optional<std::string> rewrite_snapshot_paths(std::string_view snapshot_json, RenameMap const& renames);

} // namespace velmora::core
