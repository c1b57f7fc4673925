/*
 * Builds a UUID from two 64-bit random words, stamps the version and variant bits over them and
 * prints the 16 bytes in order.
 */
#include "core/base/uuid.h"

#include <array>
#include <random>

#include <fmt/format.h>

namespace velmora::core {

std::string random_uuid_v4(UuidForm form)
{
    // Seeded once per thread, so concurrent callers share no generator state and need no lock.
    thread_local std::mt19937_64 generator {std::random_device {}()};
    std::array<unsigned char, 16> bytes {};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        auto const word = generator();
        for (std::size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // Keeps the low four bits and sets the version to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits to binary 10, the variant: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (form == UuidForm::Hyphenated && (i == 4 || i == 6 || i == 8 || i == 10))
            text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

} // namespace velmora::core
