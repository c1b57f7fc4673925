/*
 * Decides from text alone whether an entry name or link target stays inside a folder, and from the
 * disk whether a path crosses a symbolic link. Both text checks share one component splitter,
 * which treats "/" and "\" alike.
 */
#include "infra/archive/enclosed_path.h"

#include <system_error>

namespace velmora::infra::archive {

namespace fs = std::filesystem;

namespace {

bool is_separator(char character) { return character == '/' || character == '\\'; }

// Calls `visit` on every component; false as soon as one is "..".
template <class Visit>
bool plain_components(std::string_view text, Visit visit)
{
    std::size_t start = 0;
    // "a//./b" visits "a" and "b"; the empty part and "." are skipped. With `<=`, empty text or a
    // trailing separator gives one more empty component, which is harmless.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        auto component = text.substr(start, end - start);
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
            visit(component);
        start = end + 1;
    }
    return true;
}

bool looks_absolute(std::string_view text)
{
    if (!text.empty() && is_separator(text.front()))
        return true;
    // "C:" and the like.
    return text.size() >= 2 && text[1] == ':';
}

} // namespace

std::optional<fs::path> enclosed_name(std::string_view name)
{
    // A NUL would cut the name short once it reaches a C call, so the path checked and the path
    // used could differ.
    if (name.find('\0') != std::string_view::npos || looks_absolute(name))
        return std::nullopt;
    fs::path result;
    if (!plain_components(name, [&](std::string_view component) { result /= std::string(component); }))
        return std::nullopt;
    // Names such as "." leave no component and would mean the target folder itself.
    if (result.empty())
        return std::nullopt;
    return result;
}

bool is_descending_link_target(std::string_view target)
{
    if (target.empty() || target.find('\0') != std::string_view::npos || looks_absolute(target))
        return false;
    return plain_components(target, [](std::string_view) {});
}

bool passes_through_link(fs::path const& target, fs::path const& relative)
{
    fs::path current = target;
    for (auto const& component : relative.parent_path()) {
        current /= component;
        std::error_code error;
        // The link itself is examined, not what it points to. A folder that does not exist yet is
        // no link, so the walk goes on.
        if (fs::is_symlink(fs::symlink_status(current, error)))
            return true;
    }
    return false;
}

} // namespace velmora::infra::archive
