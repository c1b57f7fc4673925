/*
 * Converts between raw bytes and %XX escapes one byte at a time, without regard to characters, so
 * a multi-byte UTF-8 character becomes one escape per byte. Encoding writes upper-case hex digits,
 * while decoding takes either case.
 */
#include "infra/percent_encoding.h"

namespace velmora::infra {

namespace {

bool is_unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.'
        || byte == '_' || byte == '~';
}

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

std::string percent_encode(std::string_view text)
{
    static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char const character : text) {
        // Without the cast a byte from 0x80 up could be negative and give an invalid table index
        // below. 0xE5 yields the digits 14 and 5, so "%E5".
        auto const byte = static_cast<unsigned char>(character);
        if (is_unreserved(byte)) {
            encoded.push_back(character);
            continue;
        }
        encoded.push_back('%');
        encoded.push_back(kHexDigits[byte >> 4]);
        encoded.push_back(kHexDigits[byte & 0x0F]);
    }
    return encoded;
}

std::optional<std::string> percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char byte = text[index];
        if (byte == '%') {
            // Both digits must lie inside the text: "%4" fails, while "%41" passes because 0 + 2
            // is less than 3.
            if (index + 2 >= text.size())
                return std::nullopt;
            int const high = hex_value(text[index + 1]);
            int const low = hex_value(text[index + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "%2F" this is 2 * 16 + 15 = 47, the code of "/".
            byte = static_cast<char>(high * 16 + low);
            index += 2;
        }
        // Tested after the escape is resolved, so "%00" is caught by the same check as a raw NUL.
        if (byte == '\0')
            return std::nullopt;
        decoded.push_back(byte);
    }
    return decoded;
}

} // namespace velmora::infra
