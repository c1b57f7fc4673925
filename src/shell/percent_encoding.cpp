/*
 * Turns percent-escaped text into bytes in a single pass, and fails as a whole on the first bad
 * escape or NUL instead of returning a partial result.
 */
#include "shell/percent_encoding.h"

namespace velmora::shell {

namespace {

int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char byte = text[index];
        if (byte == '%') {
            // Both digits must lie inside the text: a % at the end, or with one character after
            // it, fails.
            if (index + 2 >= text.size())
                return std::nullopt;
            int const high = hex_value(text[index + 1]);
            int const low = hex_value(text[index + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // %2F gives 2 * 16 + 15 = 47, a '/'. The output is not scanned again, so %2541 becomes
            // the text %41.
            byte = static_cast<char>(high * 16 + low);
            index += 2;
        }
        if (byte == '\0')
            return std::nullopt;
        decoded.push_back(byte);
    }
    return decoded;
}

} // namespace velmora::shell
