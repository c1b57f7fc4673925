#include "infra/percent_encoding.h"

namespace velmora::infra {

namespace {

bool is_unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.'
        || byte == '_' || byte == '~';
}

} // namespace

std::string percent_encode(std::string_view text)
{
    static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char const character : text) {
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

} // namespace velmora::infra
