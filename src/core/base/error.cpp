/*
 * Builds an error's diagnostic text, escaping the message byte by byte so that quotes and line
 * breaks cannot break up the quoted form.
 */
#include "core/base/error.h"

#include <fmt/format.h>

namespace velmora::core {

std::string AppError::debug() const
{
    std::string escaped;
    escaped.reserve(message.size() + 2);
    // Unsigned, so UTF-8 bytes from 0x80 up do not count as below 0x20 and are copied unchanged.
    for (unsigned char c : message) {
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        case '\0': escaped += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f)
                escaped += fmt::format("\\u{{{:x}}}", c);
            else
                escaped += static_cast<char>(c);
        }
    }
    return fmt::format("AppError {{ message: \"{}\" }}", escaped);
}

} // namespace velmora::core
