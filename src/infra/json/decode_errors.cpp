/*
 * Builds the messages for JSON that parsed but does not fit the expected shape. Each public
 * function words one kind of problem, with a found value described by its kind, and passes the
 * text to error_at, which appends line and column when a position is known. Floats and strings are
 * laid out by hand so that the messages keep one fixed style.
 */
#include "infra/json/decode_errors.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"

namespace velmora::infra::json {

namespace {

// Decoding problems.
constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";
constexpr std::string_view kDuplicateField = "duplicate field `{}`";
constexpr std::string_view kMissingField = "missing field `{}`";
constexpr std::string_view kAtPosition = "{} at line {} column {}";

// What was found instead.
constexpr std::string_view kFoundNull = "null";
constexpr std::string_view kFoundBoolean = "boolean `{}`";
constexpr std::string_view kFoundInteger = "integer `{}`";
constexpr std::string_view kFoundFloat = "floating point `{}`";
constexpr std::string_view kFoundString = "string {}";
constexpr std::string_view kFoundSequence = "sequence";
constexpr std::string_view kFoundMap = "map";

// Shortest round-trip digits, laid out as our texts show floats: plain from
// 1e-5 up to 16 integer digits ("1000.0", "0.00001"), exponent form beyond
// ("1e+16", "1.5e-7").
std::string format_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Ample room: the longest shortest-form double, such as -2.2250738585072014e-308, takes 24
    // characters. to_chars writes no terminator, so the view is cut at the returned end.
    char buffer[40];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(written - buffer));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    std::string digits;
    // Leaves the significant digits alone: "1.25e+01" gives "125".
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    // Zero has no useful exponent and returns here; the sign is already in `out`, so negative zero
    // shows as "-0.0".
    if (digits == "0")
        return out + "0.0";
    auto exponent_text = text.substr(e + 1);
    bool negative_exponent = exponent_text.front() == '-';
    int exponent = 0;
    // Starts after the sign because from_chars does not accept a plus; the sign is applied just
    // below.
    std::from_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent)
        exponent = -exponent;

    int const length = static_cast<int>(digits.size());
    // The number of digits before the decimal point; zero or less means zeros follow the point
    // first.
    int const point = exponent + 1; // digits times 10^(point - length)
    // Whole numbers: 1500 has digits "15" and point 4, so two zeros are added to give "1500.0".
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: "125" with point 2 gives "12.5".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Below one: 0.00123 has digits "123" and point -2, giving "0.", two zeros and the digits.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // Written without padding, so the "e-07" of to_chars becomes "e-7".
        out += fmt::format("e{}{}", exponent < 0 ? '-' : '+', std::abs(exponent));
    }
    return out;
}

// Quoted with control characters escaped the way our texts show them.
std::string quoted_for_display(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and break the
        // range tests below.
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += fmt::format("\\u{{{:x}}}", c);
            } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F
                && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
                // U+0080..U+009F, the second control block.
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
            } else {
                // Other bytes pass unchanged, which keeps the remaining multi-byte characters
                // whole.
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string describe_string(std::string_view text)
{
    return fmt::format(fmt::runtime(kFoundString), core::capped_value(text, quoted_for_display));
}

// Each case dereferences only the accessor that belongs to its kind. Arrays and objects are named
// without their content, which keeps the message short.
std::string describe(Value const& value)
{
    switch (value.kind()) {
    case ValueKind::Null: return std::string(kFoundNull);
    case ValueKind::Bool: return fmt::format(fmt::runtime(kFoundBoolean), *value.as_bool());
    case ValueKind::Unsigned: return fmt::format(fmt::runtime(kFoundInteger), *value.as_unsigned());
    case ValueKind::Signed: return fmt::format(fmt::runtime(kFoundInteger), *value.as_signed());
    case ValueKind::Float: return fmt::format(fmt::runtime(kFoundFloat), format_float(*value.as_float()));
    case ValueKind::String: return describe_string(*value.as_string());
    case ValueKind::Array: return std::string(kFoundSequence);
    case ValueKind::Object: return std::string(kFoundMap);
    }
    return {};
}

} // namespace

std::unexpected<core::AppError> error_at(std::string message, std::optional<Position> position)
{
    if (!position)
        return core::app_error(std::move(message));
    return core::format_error(kAtPosition, message, position->line, position->column);
}

std::unexpected<core::AppError> invalid_type(Value const& value, std::string_view expected)
{
    // A container is reported where it begins, since its end can lie many lines further on; a
    // scalar is reported at its end.
    bool container = value.kind() == ValueKind::Array || value.kind() == ValueKind::Object;
    return error_at(
        fmt::format(fmt::runtime(kInvalidType), describe(value), expected), container ? value.begin_position() : value.end_position());
}

std::unexpected<core::AppError> invalid_value(Value const& value, std::string_view expected)
{
    return error_at(fmt::format(fmt::runtime(kInvalidValue), describe(value), expected), value.end_position());
}

std::unexpected<core::AppError> duplicate_field(std::string_view name, Member const& repeated)
{
    // Points at the repeated key, not at the first occurrence.
    return error_at(fmt::format(fmt::runtime(kDuplicateField), name), repeated.key_position);
}

std::unexpected<core::AppError> missing_field(std::string_view name, Value const& object)
{
    // An absent field has no place of its own, so the end of the object that lacks it is given.
    return error_at(fmt::format(fmt::runtime(kMissingField), name), object.end_position());
}

} // namespace velmora::infra::json
