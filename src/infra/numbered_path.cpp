/*
 * Finds a free name by testing the wanted path first and then names with a counter put between
 * stem and extension. A trailing separator is dropped before the folder and the last component are
 * read, since "a/b/" would otherwise yield an empty name.
 */
#include "infra/numbered_path.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "infra/exclusive_create.h"

namespace velmora::infra::numbered_path {

namespace fs = std::filesystem;
using exclusive_create::path_exists;

NameParts split_file_name(std::string_view name)
{
    auto const dot = name.rfind('.');
    // A leading dot belongs to the stem, so ".env" is numbered ".env2". "a.tar.gz" splits at its
    // last dot and becomes "a.tar2.gz".
    if (dot == std::string_view::npos || dot == 0)
        return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

fs::path without_trailing_separator(fs::path path)
{
    // A bare root has no file name either; the second test keeps "/" whole.
    if (!path.has_filename() && path.has_relative_path())
        return path.parent_path();
    return path;
}

bool is_root_only(fs::path const& path) { return path.has_root_path() && path.relative_path().empty(); }

core::AppResult<fs::path> first_free_path(fs::path const& desired)
{
    if (!path_exists(desired))
        return desired;
    auto const path = without_trailing_separator(desired);
    // The parent of a root is the root itself, so numbered names for "/" go to the current folder
    // instead.
    fs::path const folder = is_root_only(path) ? fs::path(".") : path.parent_path();
    auto const final_name = path.filename().string();
    bool const has_final_name = !final_name.empty() && final_name != "." && final_name != "..";
    auto const parts = has_final_name ? split_file_name(final_name) : NameParts {std::string(kFallbackNumberedStem), {}};

    for (int number = 2; number <= kLastNumberedSuffix; ++number) {
        auto name = parts.extension.empty() ? fmt::format("{}{}", parts.stem, number)
                                            : fmt::format("{}{}.{}", parts.stem, number, parts.extension);
        auto candidate = folder / name;
        if (!path_exists(candidate))
            return candidate;
    }
    return core::format_error(kNoFreeNumberedName, desired.string());
}

} // namespace velmora::infra::numbered_path
