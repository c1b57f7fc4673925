#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

// True for the code points of Unicode's White_Space property (U+3000 included).
bool is_unicode_white_space(char32_t code_point);

// Removes leading and trailing Unicode white space from UTF-8 text. Invalid
// UTF-8 bytes are never white space and stop the trim.
std::string_view trim_unicode(std::string_view text);

// Lower-cases ASCII letters only.
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

// Decimal with an optional leading '+', digits only; nullopt on anything else
// or on overflow. Leading zeros are allowed.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Lines split at line feeds, each without a carriage return before its line
// feed; a final line without one counts, no empty line follows a final one.
std::vector<std::string_view> split_lines(std::string_view text);

// The first `count` characters (code points) of the bytes read as UTF-8,
// invalid sequences replaced by U+FFFD.
std::string first_characters(std::string_view bytes, std::size_t count);

// Errors and logs quote a value someone sent up to this many bytes, so a huge
// one is never repeated whole.
inline constexpr std::size_t kQuotedValueLimit = 64;

// A value as errors and logs quote it: `show` of the whole value up to
// kQuotedValueLimit bytes, else `show` of its first bytes up to the limit
// (never splitting a UTF-8 sequence) followed by "… ({size} bytes)".
std::string capped_value(std::string_view value, std::string (*show)(std::string_view));
// The same with the kept part as it is.
std::string capped_value(std::string_view value);

} // namespace velmora::core
