/*
 * Copies the text piece by piece and resumes each search after the last match, so inserted text is
 * never searched again.
 */
#include "core/base/replace_all.h"

namespace velmora::core {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    size_t start = 0;
    // An empty `from` would match forever without advancing, so the text comes back unchanged.
    for (size_t found = text.find(from); !from.empty() && found != std::string_view::npos; found = text.find(from, start)) {
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
    result.append(text.substr(start));
    return result;
}

} // namespace velmora::core
