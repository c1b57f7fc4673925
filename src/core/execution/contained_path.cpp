/*
 * Guards paths in two stages: join_contained checks the text alone without touching the disk, and
 * resolves_inside then asks the file system where an existing path really leads.
 */
#include "core/execution/contained_path.h"

#include <algorithm>

namespace velmora::core::executor {

std::optional<std::filesystem::path> join_contained(std::filesystem::path const& root, std::initializer_list<std::string_view> parts)
{
    auto joined = root;
    for (auto const part : parts) {
        if (part.empty())
            continue;
        std::filesystem::path const relative(part);
        // Appending an absolute path with /= would replace the root instead of extending it.
        if (relative.has_root_path() || relative.has_root_directory())
            return std::nullopt;
        if (std::any_of(relative.begin(), relative.end(), [](auto const& component) { return component == ".."; }))
            return std::nullopt;
        joined /= relative;
    }
    return joined;
}

bool resolves_inside(std::filesystem::path const& root, std::filesystem::path const& path)
{
    std::error_code error;
    auto const resolved_root = std::filesystem::canonical(root, error);
    if (error)
        return false;
    auto const resolved = std::filesystem::canonical(path, error);
    if (error)
        return false;
    // Compares whole components, so /out does not contain /output/a.png. The root itself counts as
    // inside.
    auto const mismatch = std::mismatch(resolved_root.begin(), resolved_root.end(), resolved.begin(), resolved.end());
    return mismatch.first == resolved_root.end();
}

} // namespace velmora::core::executor
