/*
 * Lower-cases UTF-8 text in two passes: the first decodes all of it into code points with their
 * byte lengths, the second maps them and encodes the result. Decoding first lets a capital sigma
 * look at the neighbours on both sides. Mapping and letter tests go through one "C.UTF-8" locale
 * made on first use, so the locale the process has set plays no part. If that locale cannot be
 * made, only ASCII letters are mapped and recognised.
 */
#include "core/base/unicode_case.h"

#include "core/base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <vector>

namespace velmora::core {

namespace {

constexpr char32_t kCapitalIWithDot = 0x130;
constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kCombiningDotAbove = 0x307;

struct Decoded {
    char32_t code_point;
    std::size_t length; // 0: an invalid byte, kept raw
};

Decoded decode_at(std::string_view text, std::size_t at)
{
    auto const lead = static_cast<unsigned char>(text[at]);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x89 matches no pattern and gets 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return {lead, 0};
    // Masks off the length bits: for two bytes 0x7F >> 2 is 0x1F, so 0xC3 0x89 becomes (3 << 6) |
    // 9 = 0xC9.
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto const next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, 0};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {code_point, length};
}

locale_t unicode_locale()
{
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t lower(char32_t code_point)
{
    if (code_point < 0x80)
        return code_point >= 'A' && code_point <= 'Z' ? code_point + 32 : code_point;
    auto const locale = unicode_locale();
    if (locale == static_cast<locale_t>(0))
        return code_point;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code_point), locale));
}

bool is_letter(char32_t code_point)
{
    auto const locale = unicode_locale();
    if (locale == static_cast<locale_t>(0))
        return (code_point | 32) >= 'a' && (code_point | 32) <= 'z';
    return iswalpha_l(static_cast<wint_t>(code_point), locale) != 0;
}

} // namespace

std::string unicode_lowercase(std::string_view text)
{
    std::vector<Decoded> decoded;
    for (std::size_t at = 0; at < text.size();) {
        auto item = decode_at(text, at);
        decoded.push_back(item);
        // An invalid byte advances by one only, so a valid character right after it is still
        // decoded.
        at += item.length == 0 ? 1 : item.length;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        auto const [code_point, length] = decoded[i];
        if (length == 0) {
            // For an invalid byte `code_point` holds the raw byte, which is written back without
            // encoding.
            out += static_cast<char>(code_point);
        } else if (code_point == kCapitalIWithDot) {
            out += 'i';
            append_utf8(out, kCombiningDotAbove);
        } else if (code_point == kCapitalSigma) {
            // Final means a letter before and none after: the last sigma of "ΟΔΟΣ" becomes "ς",
            // while a lone "Σ" becomes "σ". Invalid bytes do not count as letters.
            bool const after_letter = i > 0 && decoded[i - 1].length != 0 && is_letter(decoded[i - 1].code_point);
            bool const before_letter = i + 1 < decoded.size() && decoded[i + 1].length != 0 && is_letter(decoded[i + 1].code_point);
            append_utf8(out, after_letter && !before_letter ? kFinalSigma : lower(code_point));
        } else {
            append_utf8(out, lower(code_point));
        }
    }
    return out;
}

} // namespace velmora::core
