#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace velmora::core::executor {

// `root` joined with relative parts that a peer (ComfyUI) reported; none when
// a part is absolute or holds a ".." component, so the result never leaves
// `root` lexically. Empty parts are skipped.
std::optional<std::filesystem::path> join_contained(std::filesystem::path const& root, std::initializer_list<std::string_view> parts);

// Whether the existing file `path` resolves (symbolic links followed) inside `root`.
bool resolves_inside(std::filesystem::path const& root, std::filesystem::path const& path);

} // namespace velmora::core::executor
