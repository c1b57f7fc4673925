/*
 * Handles UTF-8 and ASCII text: trimming, lower-casing, number parsing, encoding, repair, line
 * splitting and shortened quoting. One strict decoder underlies trimming, validation and repair;
 * it reports a bad sequence as length 0, which a caller must check before advancing, or its loop
 * would never end. Functions that return string views point into the caller's text, so that text
 * must outlive the result.
 */
#include "core/base/text.h"

#include <limits>

#include <fmt/format.h>

namespace velmora::core {

namespace {

constexpr std::string_view kCutValueSuffix = "… ({} bytes)";

// Decodes one UTF-8 sequence at `text[index]`; returns the code point and its
// length, or length 0 for an invalid sequence.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// `index` must be below the size, since the lead byte is read unchecked.
Decoded decode_at(std::string_view text, std::size_t index)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(index);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    // Smallest code point that needs this length; it rejects overlong forms such as C0 80, which
    // decodes to 0, below 0x80.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    // Must come before the loop reads the continuation bytes; a sequence cut off by the end of the
    // text counts as invalid.
    if (index + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(index + i);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return {0, 0};
    return {code_point, length};
}

// Start of the UTF-8 sequence that ends just before `end`, or npos.
std::size_t previous_start(std::string_view text, std::size_t end)
{
    std::size_t start = end;
    // Four steps cover the longest sequence; the byte found is only a candidate, which
    // trim_unicode still decodes and checks.
    for (int steps = 0; steps < 4 && start > 0; ++steps) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            return start;
    }
    return std::string_view::npos;
}

} // namespace

bool is_unicode_white_space(char32_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_at(text, begin);
        if (decoded.length == 0 || !is_unicode_white_space(decoded.code_point))
            break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previous_start(text, end);
        // For a space followed by 0x80, begin is 1 but the search lands on 0, inside the part
        // already trimmed.
        if (start == std::string_view::npos || start < begin)
            break;
        auto decoded = decode_at(text, start);
        // The sequence must reach exactly to `end`: in "a", space, 0x80 the space decodes to
        // length 1 with 2 bytes left, so the trim stops.
        if (decoded.length != end - start || !is_unicode_white_space(decoded.code_point))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lowercase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && ascii_lowercase(left) == ascii_lowercase(right);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text)
{
    // Only one sign is dropped: "+" alone is empty afterwards, and "++1" fails at the second sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: when value is max / 10, the largest digit
        // accepted is 5, since the maximum ends in 5.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        auto decoded = decode_at(bytes, i);
        if (decoded.length == 0)
            return false;
        i += decoded.length;
    }
    return true;
}

// The count can never run out first, because each character consumes at least one byte.
std::string to_valid_utf8(std::string_view bytes) { return first_characters(bytes, std::numeric_limits<std::size_t>::max()); }

std::string first_characters(std::string_view bytes, std::size_t count)
{
    std::string result;
    // `continue` still runs --count, so a replaced byte counts as one character. Only that byte is
    // skipped, so a lone E2 82 gives two U+FFFD.
    for (std::size_t i = 0; i < bytes.size() && count > 0; --count) {
        auto decoded = decode_at(bytes, i);
        if (decoded.length == 0) {
            result += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        result.append(bytes.substr(i, decoded.length));
        i += decoded.length;
    }
    return result;
}

std::string capped_value(std::string_view value, std::string (*show)(std::string_view))
{
    if (value.size() <= kQuotedValueLimit)
        return show(value);
    std::size_t cut = kQuotedValueLimit;
    // value[cut] exists because the value is longer than the limit. If a three-byte character
    // starts at byte 63, cut moves back from 64 to 63 and the character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut; // never split a UTF-8 sequence
    return show(value.substr(0, cut)) + fmt::format(fmt::runtime(kCutValueSuffix), value.size());
}

std::string capped_value(std::string_view value)
{
    return capped_value(value, [](std::string_view kept) { return std::string(kept); });
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        // Only a line that ended in a line feed loses its carriage return: "a\r\nb\r" gives "a"
        // and "b\r".
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

} // namespace velmora::core
