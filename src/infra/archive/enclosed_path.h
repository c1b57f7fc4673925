#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Rules that keep archive entries inside their target folder.
namespace velmora::infra::archive {

// The entry name as a relative path of plain components ("/" or "\"
// separated, "." and empty parts dropped); nullopt when it is absolute, names
// a drive, climbs with ".." or is empty.
std::optional<std::filesystem::path> enclosed_name(std::string_view name);

// Whether a link with this target text can only lead further down from its
// own folder: relative, with no ".." component.
bool is_descending_link_target(std::string_view target);

// Whether some folder between `target` (exclusive) and `destination` is a
// symbolic link, so that writing there could leave the target folder.
bool passes_through_link(std::filesystem::path const& target, std::filesystem::path const& relative);

} // namespace velmora::infra::archive
