#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

// Free numbered names beside a taken one: "photo.png", then "photo2.png",
// "photo3.png" … in the same folder.
namespace velmora::infra::numbered_path {

inline constexpr std::string_view kNoFreeNumberedName = "没有可用的编号文件名: {}";
// The stem of numbered names for a path that has no final component.
inline constexpr std::string_view kFallbackNumberedStem = "图片拼合";
inline constexpr int kLastNumberedSuffix = 100000;

struct NameParts {
    std::string stem;
    // Empty when the name has none; a name whose only dot comes first has none.
    std::string extension;
};
// Splits a file name at its last dot.
NameParts split_file_name(std::string_view name);

// "a/b/" names "a/b", as a path's components read it.
std::filesystem::path without_trailing_separator(std::filesystem::path path);
// A root and nothing below it ("/").
bool is_root_only(std::filesystem::path const& path);

// `desired` when nothing is there, else the first free of "{stem}{n}.{ext}"
// for n = 2 to kLastNumberedSuffix in the same folder (only tested, nothing
// reserved). Fails with kNoFreeNumberedName when every one of them is taken.
[[nodiscard]] core::AppResult<std::filesystem::path> first_free_path(std::filesystem::path const& desired);

} // namespace velmora::infra::numbered_path
