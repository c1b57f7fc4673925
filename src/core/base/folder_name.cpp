/*
 * Makes a folder name from free text: trims it, puts an underscore for each forbidden character
 * and strips trailing dots and spaces. The scan goes by bytes, yet other multi-byte UTF-8
 * characters stay whole, as only ASCII bytes and C1 pairs are replaced.
 */
#include "core/base/folder_name.h"

#include "core/base/text.h"

namespace velmora::core {

namespace {

bool is_forbidden_in_names(unsigned char byte)
{
    switch (byte) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|': return true;
    default: return byte < 0x20 || byte == 0x7F;
    }
}

// U+0080 to U+009F, encoded as C2 80 to C2 9F.
bool is_c1_control_at(std::string_view text, std::size_t index)
{
    // The length is tested before the second byte is read, so a C2 at the very end is no match.
    return static_cast<unsigned char>(text[index]) == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80
        && static_cast<unsigned char>(text[index + 1]) <= 0x9F;
}

} // namespace

std::string sanitize_folder_name(std::string_view name)
{
    auto const trimmed = trim_unicode(name);
    std::string cleaned;
    cleaned.reserve(trimmed.size());
    for (std::size_t index = 0; index < trimmed.size(); ++index) {
        if (is_c1_control_at(trimmed, index)) {
            cleaned += '_';
            // Skips the pair's second byte, so one control gives one underscore.
            ++index;
        } else if (is_forbidden_in_names(static_cast<unsigned char>(trimmed[index]))) {
            cleaned += '_';
        } else {
            cleaned += trimmed[index];
        }
    }
    // "a/b. ." has become "a_b. ." here and ends as "a_b"; a name of dots alone ends empty.
    while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' '))
        cleaned.pop_back();
    // Removing a dot can expose a Unicode space that the loop does not strip.
    return std::string(trim_unicode(cleaned));
}

} // namespace velmora::core
