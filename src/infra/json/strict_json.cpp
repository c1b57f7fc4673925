#include "infra/json/strict_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace velmora::infra::json {

using core::AppResult;
using core::append_utf8;

namespace {

// Syntax problems.
constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kKeyMustBeAString = "key must be a string";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kControlCharacterInString = "control character (\\u0000-\\u001F) found while parsing a string";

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

// What a reader expected.
constexpr std::string_view kExpectedU16 = "u16";
constexpr std::string_view kExpectedU32 = "u32";
constexpr std::string_view kExpectedU64 = "u64";
constexpr std::string_view kExpectedI64 = "i64";
constexpr std::string_view kExpectedF64 = "f64";
constexpr std::string_view kExpectedBoolean = "a boolean";
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedSequence = "a sequence";
constexpr std::string_view kExpectedStruct = "struct {}";


bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Computed afresh for errors only, so nothing else has to track lines.
Position position_of(std::string_view text, std::size_t index)
{
    auto consumed = text.substr(0, index);
    auto last_feed = consumed.rfind('\n');
    std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    auto feeds = static_cast<std::size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
    return {feeds + 1, index - line_start};
}

// Base-10 place of the literal's first significant digit plus its exponent.
// Only asked about literals far out of range, where the sign alone tells
// overflow from underflow.
long long decimal_magnitude(std::string_view literal)
{
    if (!literal.empty() && literal.front() == '-')
        literal.remove_prefix(1);
    auto mantissa_end = std::min(literal.find_first_of("eE"), literal.size());
    auto mantissa = literal.substr(0, mantissa_end);
    auto point = std::min(mantissa.find('.'), mantissa.size());
    long long place = static_cast<long long>(point);
    if (mantissa.substr(0, point) == "0") {
        auto fraction = mantissa.substr(std::min(point + 1, mantissa.size()));
        place = -static_cast<long long>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    long long exponent = 0;
    if (mantissa_end < literal.size()) {
        auto digits = literal.substr(mantissa_end + 1);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (negative)
            exponent = -exponent;
    }
    return place + exponent;
}

} // namespace

// Recursive descent over the text. The order of checks decides which error a
// broken document reports and where, so it is kept as it is on purpose.
class TextParser {
public:
    explicit TextParser(std::string_view text)
        : m_text(text)
    {
    }

    AppResult<Value> parse_document()
    {
        auto root = TRY(parse_value());
        skip_blanks();
        if (!at_end())
            return fail_at_peek(kTrailingCharacters);
        return root;
    }

private:
    bool at_end() const { return m_index >= m_text.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(m_text[m_index]); }
    unsigned char next() { return static_cast<unsigned char>(m_text[m_index++]); }

    // Valid only where every line feed so far was a blank, which holds on any
    // path that has not failed.
    Position here() const { return {m_line, m_index - m_line_start}; }

    void skip_blanks()
    {
        while (!at_end()) {
            auto c = peek();
            if (c == '\n') {
                ++m_index;
                ++m_line;
                m_line_start = m_index;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_index;
            } else {
                return;
            }
        }
    }

    // At the bytes consumed so far.
    std::unexpected<core::AppError> fail(std::string_view problem) const { return fail_at_index(problem, m_index); }

    // At a byte looked at but not consumed: the column counts it.
    std::unexpected<core::AppError> fail_at_peek(std::string_view problem) const
    {
        return fail_at_index(problem, std::min(m_index + 1, m_text.size()));
    }

    std::unexpected<core::AppError> fail_at_index(std::string_view problem, std::size_t index) const
    {
        auto position = position_of(m_text, index);
        return core::app_error(fmt::format(fmt::runtime(kAtPosition), problem, position.line, position.column));
    }

    AppResult<void> enter_container()
    {
        if (++m_depth >= kNestingLimit)
            return fail_at_peek(kRecursionLimitExceeded);
        ++m_index;
        return {};
    }

    AppResult<Value> parse_value()
    {
        skip_blanks();
        if (at_end())
            return fail_at_peek(kEofWhileParsingValue);
        auto begin = here();
        Value::Data data;
        switch (peek()) {
        case 'n':
            ++m_index;
            TRY_VOID(expect_ident("ull"));
            break;
        case 't':
            ++m_index;
            TRY_VOID(expect_ident("rue"));
            data.emplace<bool>(true);
            break;
        case 'f':
            ++m_index;
            TRY_VOID(expect_ident("alse"));
            data.emplace<bool>(false);
            break;
        case '"':
            ++m_index;
            data.emplace<std::string>(TRY(parse_string()));
            break;
        case '[':
            data.emplace<std::vector<Value>>(TRY(parse_array()));
            break;
        case '{':
            data.emplace<std::vector<Member>>(TRY(parse_object()));
            break;
        default:
            if (peek() != '-' && !is_digit(peek()))
                return fail_at_peek(kExpectedValue);
            data = TRY(parse_number());
        }
        Value value(std::move(data));
        value.m_begin = begin;
        value.m_end = here();
        return value;
    }

    AppResult<void> expect_ident(std::string_view rest)
    {
        for (char expected : rest) {
            if (at_end())
                return fail(kEofWhileParsingValue);
            if (next() != static_cast<unsigned char>(expected))
                return fail(kExpectedIdent);
        }
        return {};
    }

    AppResult<std::vector<Value>> parse_array()
    {
        TRY_VOID(enter_container());
        std::vector<Value> items;
        skip_blanks();
        if (at_end())
            return fail_at_peek(kEofWhileParsingList);
        while (peek() != ']') {
            items.push_back(TRY(parse_value()));
            skip_blanks();
            if (at_end())
                return fail_at_peek(kEofWhileParsingList);
            if (peek() == ']')
                break;
            if (peek() != ',')
                return fail_at_peek(kExpectedListCommaOrEnd);
            ++m_index;
            skip_blanks();
            if (at_end())
                return fail_at_peek(kEofWhileParsingValue);
            if (peek() == ']')
                return fail_at_peek(kTrailingComma);
        }
        ++m_index;
        --m_depth;
        return items;
    }

    AppResult<std::vector<Member>> parse_object()
    {
        TRY_VOID(enter_container());
        std::vector<Member> members;
        skip_blanks();
        if (at_end())
            return fail_at_peek(kEofWhileParsingObject);
        if (peek() != '}' && peek() != '"')
            return fail_at_peek(kKeyMustBeAString);
        while (peek() != '}') {
            ++m_index;
            auto key = TRY(parse_string());
            skip_blanks();
            auto key_position = here();
            if (at_end())
                return fail_at_peek(kEofWhileParsingObject);
            if (peek() != ':')
                return fail_at_peek(kExpectedColon);
            ++m_index;
            auto value = TRY(parse_value());
            members.push_back(Member {std::move(key), key_position, std::move(value)});
            skip_blanks();
            if (at_end())
                return fail_at_peek(kEofWhileParsingObject);
            if (peek() == '}')
                break;
            if (peek() != ',')
                return fail_at_peek(kExpectedObjectCommaOrEnd);
            ++m_index;
            skip_blanks();
            if (at_end())
                return fail_at_peek(kEofWhileParsingValue);
            if (peek() == '}')
                return fail_at_peek(kTrailingComma);
            if (peek() != '"')
                return fail_at_peek(kKeyMustBeAString);
        }
        ++m_index;
        --m_depth;
        return members;
    }

    // After the opening quote.
    AppResult<std::string> parse_string()
    {
        std::string out;
        auto run_start = m_index;
        while (true) {
            while (!at_end() && peek() != '"' && peek() != '\\' && peek() >= 0x20)
                ++m_index;
            if (at_end())
                return fail(kEofWhileParsingString);
            out.append(m_text.substr(run_start, m_index - run_start));
            auto c = next();
            if (c == '"')
                break;
            if (c != '\\')
                return fail(kControlCharacterInString);
            TRY_VOID(parse_escape(out));
            run_start = m_index;
        }
        // Checked once the string is closed, so the error points past it.
        if (!core::is_valid_utf8(out))
            return fail(kInvalidUnicodeCodePoint);
        return out;
    }

    AppResult<void> parse_escape(std::string& out)
    {
        if (at_end())
            return fail(kEofWhileParsingString);
        switch (next()) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': return parse_unicode_escape(out);
        default: return fail(kInvalidEscape);
        }
        return {};
    }

    // After `\u`. Surrogates must come as a leading/trailing pair.
    AppResult<void> parse_unicode_escape(std::string& out)
    {
        auto first = TRY(read_hex_quad());
        if (first >= 0xDC00 && first <= 0xDFFF)
            return fail(kLoneLeadingSurrogate);
        if (first < 0xD800 || first > 0xDBFF) {
            append_utf8(out, first);
            return {};
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end())
                return fail(kEofWhileParsingString);
            if (next() != static_cast<unsigned char>(expected))
                return fail(kUnexpectedEndOfHexEscape);
        }
        auto second = TRY(read_hex_quad());
        if (second < 0xDC00 || second > 0xDFFF)
            return fail(kLoneLeadingSurrogate);
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return {};
    }

    // All four bytes are consumed before they are judged.
    AppResult<std::uint32_t> read_hex_quad()
    {
        if (m_text.size() - m_index < 4) {
            m_index = m_text.size();
            return fail(kEofWhileParsingString);
        }
        std::uint32_t value = 0;
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_value(next());
            valid = valid && digit >= 0;
            value = value * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
        }
        if (!valid)
            return fail(kInvalidEscape);
        return value;
    }

    // At '-' or a digit. Integers that fit stay exact; every other number is
    // converted from its literal, correctly rounded.
    AppResult<Value::Data> parse_number()
    {
        auto const start = m_index;
        bool const negative = peek() == '-';
        if (negative)
            ++m_index;
        if (at_end())
            return fail(kEofWhileParsingValue);
        auto first = next();
        if (!is_digit(first))
            return fail(kInvalidNumber);
        if (first == '0' && !at_end() && is_digit(peek()))
            return fail_at_peek(kInvalidNumber);

        std::uint64_t significand = first - '0';
        bool fits = true;
        bool any_nonzero_digit = first != '0';
        while (!at_end() && is_digit(peek())) {
            unsigned digit = next() - '0';
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                fits = false;
            if (fits)
                significand = significand * 10 + digit;
        }

        bool is_integer = fits;
        if (!at_end() && peek() == '.') {
            ++m_index;
            if (at_end())
                return fail_at_peek(kEofWhileParsingValue);
            if (!is_digit(peek()))
                return fail_at_peek(kInvalidNumber);
            while (!at_end() && is_digit(peek()))
                any_nonzero_digit = next() != '0' || any_nonzero_digit;
            is_integer = false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++m_index;
            bool positive_exponent = true;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                positive_exponent = next() == '+';
            if (at_end())
                return fail(kEofWhileParsingValue);
            auto c = next();
            if (!is_digit(c))
                return fail(kInvalidNumber);
            std::int32_t exponent = c - '0';
            while (!at_end() && is_digit(peek())) {
                int digit = next() - '0';
                if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
                    // An exponent past 32 bits: nonzero upwards cannot be held;
                    // anything else is a zero.
                    if (any_nonzero_digit && positive_exponent)
                        return fail(kNumberOutOfRange);
                    while (!at_end() && is_digit(peek()))
                        ++m_index;
                    return Value::Data(negative ? -0.0 : 0.0);
                }
                exponent = exponent * 10 + digit;
            }
            is_integer = false;
        }

        if (is_integer) {
            if (!negative)
                return Value::Data(significand);
            constexpr auto magnitude_of_min = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
            if (significand == 0 || significand > magnitude_of_min)
                return Value::Data(-static_cast<double>(significand));
            return Value::Data(static_cast<std::int64_t>(0 - significand));
        }

        auto literal = m_text.substr(start, m_index - start);
        double result = 0;
        auto [end, status] = std::from_chars(literal.data(), literal.data() + literal.size(), result);
        if (status == std::errc::result_out_of_range) {
            if (decimal_magnitude(literal) > 0)
                return fail(kNumberOutOfRange);
            result = negative ? -0.0 : 0.0;
        }
        if (std::isinf(result))
            return fail(kNumberOutOfRange);
        return Value::Data(result);
    }

    std::string_view m_text;
    std::size_t m_index = 0;
    std::size_t m_depth = 0;
    std::size_t m_line = 1;
    std::size_t m_line_start = 0;
};

namespace {

// Shortest round-trip digits, laid out as our texts show floats: plain from
// 1e-5 up to 16 integer digits ("1000.0", "0.00001"), exponent form beyond
// ("1e+16", "1.5e-7").
std::string format_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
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
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    if (digits == "0")
        return out + "0.0";
    auto exponent_text = text.substr(e + 1);
    bool negative_exponent = exponent_text.front() == '-';
    int exponent = 0;
    std::from_chars(exponent_text.data() + 1, exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent)
        exponent = -exponent;

    int const length = static_cast<int>(digits.size());
    int const point = exponent + 1; // digits times 10^(point - length)
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}{}", exponent < 0 ? '-' : '+', std::abs(exponent));
    }
    return out;
}

// Quoted with control characters escaped the way our texts show them.
std::string quoted_for_display(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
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
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string describe(Value const& value)
{
    switch (value.kind()) {
    case ValueKind::Null: return std::string(kFoundNull);
    case ValueKind::Bool: return fmt::format(fmt::runtime(kFoundBoolean), *value.as_bool());
    case ValueKind::Unsigned: return fmt::format(fmt::runtime(kFoundInteger), *value.as_unsigned());
    case ValueKind::Signed: return fmt::format(fmt::runtime(kFoundInteger), *value.as_signed());
    case ValueKind::Float: return fmt::format(fmt::runtime(kFoundFloat), format_float(*value.as_float()));
    case ValueKind::String: return fmt::format(fmt::runtime(kFoundString), quoted_for_display(*value.as_string()));
    case ValueKind::Array: return std::string(kFoundSequence);
    case ValueKind::Object: return std::string(kFoundMap);
    }
    return {};
}

std::unexpected<core::AppError> error_at(std::string message, std::optional<Position> position)
{
    if (!position)
        return core::app_error(std::move(message));
    return core::app_error(fmt::format(fmt::runtime(kAtPosition), message, position->line, position->column));
}

// A container is reported where it starts, anything else where it ends.
std::unexpected<core::AppError> invalid_type(Value const& value, std::string_view expected)
{
    bool container = value.kind() == ValueKind::Array || value.kind() == ValueKind::Object;
    return error_at(fmt::format(fmt::runtime(kInvalidType), describe(value), expected),
        container ? value.begin_position() : value.end_position());
}

std::unexpected<core::AppError> invalid_value(Value const& value, std::string_view expected)
{
    return error_at(fmt::format(fmt::runtime(kInvalidValue), describe(value), expected), value.end_position());
}

template <class Unsigned>
AppResult<Unsigned> read_unsigned(Value const& value, std::string_view expected)
{
    if (auto number = value.as_unsigned()) {
        if (*number > std::numeric_limits<Unsigned>::max())
            return invalid_value(value, expected);
        return static_cast<Unsigned>(*number);
    }
    if (value.kind() == ValueKind::Signed)
        return invalid_value(value, expected);
    return invalid_type(value, expected);
}

} // namespace

Value::Value() = default;

Value::Value(Data data)
    : m_data(std::move(data))
{
}

ValueKind Value::kind() const { return static_cast<ValueKind>(m_data.index()); }

std::optional<bool> Value::as_bool() const
{
    auto const* found = std::get_if<bool>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<std::uint64_t> Value::as_unsigned() const
{
    auto const* found = std::get_if<std::uint64_t>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<std::int64_t> Value::as_signed() const
{
    auto const* found = std::get_if<std::int64_t>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<double> Value::as_float() const
{
    auto const* found = std::get_if<double>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::string const* Value::as_string() const { return std::get_if<std::string>(&m_data); }
std::vector<Value> const* Value::as_array() const { return std::get_if<std::vector<Value>>(&m_data); }
std::vector<Member> const* Value::as_object() const { return std::get_if<std::vector<Member>>(&m_data); }

Value Value::from_nlohmann(nlohmann::json const& json)
{
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
    case Type::discarded:
        return Value();
    case Type::boolean:
        return Value(Data(std::in_place_type<bool>, json.get<bool>()));
    case Type::number_unsigned:
        return Value(Data(std::in_place_type<std::uint64_t>, json.get<std::uint64_t>()));
    case Type::number_integer: {
        auto number = json.get<std::int64_t>();
        if (number >= 0)
            return Value(Data(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(number)));
        return Value(Data(std::in_place_type<std::int64_t>, number));
    }
    case Type::number_float:
        return Value(Data(std::in_place_type<double>, json.get<double>()));
    case Type::string:
        return Value(Data(std::in_place_type<std::string>, json.get_ref<std::string const&>()));
    case Type::binary: {
        std::vector<Value> bytes;
        for (auto byte : json.get_binary())
            bytes.push_back(Value(Data(std::in_place_type<std::uint64_t>, byte)));
        return Value(Data(std::move(bytes)));
    }
    case Type::array: {
        std::vector<Value> items;
        items.reserve(json.size());
        for (auto const& item : json)
            items.push_back(from_nlohmann(item));
        return Value(Data(std::move(items)));
    }
    case Type::object: {
        std::vector<Member> members;
        members.reserve(json.size());
        for (auto entry = json.begin(); entry != json.end(); ++entry)
            members.push_back(Member {entry.key(), std::nullopt, from_nlohmann(entry.value())});
        return Value(Data(std::move(members)));
    }
    }
    return Value();
}

nlohmann::ordered_json Value::to_nlohmann() const
{
    switch (kind()) {
    case ValueKind::Null: return nullptr;
    case ValueKind::Bool: return std::get<bool>(m_data);
    case ValueKind::Unsigned: return std::get<std::uint64_t>(m_data);
    case ValueKind::Signed: return std::get<std::int64_t>(m_data);
    case ValueKind::Float: return std::get<double>(m_data);
    case ValueKind::String: return std::get<std::string>(m_data);
    case ValueKind::Array: {
        auto out = nlohmann::ordered_json::array();
        for (auto const& item : std::get<std::vector<Value>>(m_data))
            out.push_back(item.to_nlohmann());
        return out;
    }
    case ValueKind::Object: {
        auto out = nlohmann::ordered_json::object();
        auto& entries = out.get_ref<nlohmann::ordered_json::object_t&>();
        // The ordered map looks keys up linearly; an index keeps big objects linear.
        std::unordered_map<std::string_view, std::size_t> index_of_key;
        for (auto const& member : std::get<std::vector<Member>>(m_data)) {
            auto [found, inserted] = index_of_key.try_emplace(member.key, entries.size());
            if (inserted)
                entries.emplace_back(member.key, member.value.to_nlohmann());
            else
                (entries.begin() + static_cast<std::ptrdiff_t>(found->second))->second = member.value.to_nlohmann();
        }
        return out;
    }
    }
    return nullptr;
}

AppResult<Value> parse(std::string_view text) { return TextParser(text).parse_document(); }

AppResult<std::uint16_t> read_u16(Value const& value) { return read_unsigned<std::uint16_t>(value, kExpectedU16); }
AppResult<std::uint32_t> read_u32(Value const& value) { return read_unsigned<std::uint32_t>(value, kExpectedU32); }
AppResult<std::uint64_t> read_u64(Value const& value) { return read_unsigned<std::uint64_t>(value, kExpectedU64); }

AppResult<std::int64_t> read_i64(Value const& value)
{
    if (auto number = value.as_signed())
        return *number;
    if (auto number = value.as_unsigned()) {
        if (*number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_value(value, kExpectedI64);
        return static_cast<std::int64_t>(*number);
    }
    return invalid_type(value, kExpectedI64);
}

AppResult<double> read_f64(Value const& value)
{
    if (auto number = value.as_float())
        return *number;
    if (auto number = value.as_unsigned())
        return static_cast<double>(*number);
    if (auto number = value.as_signed())
        return static_cast<double>(*number);
    return invalid_type(value, kExpectedF64);
}

AppResult<bool> read_bool(Value const& value)
{
    if (auto flag = value.as_bool())
        return *flag;
    return invalid_type(value, kExpectedBoolean);
}

AppResult<std::string> read_string(Value const& value)
{
    if (auto const* text = value.as_string())
        return *text;
    return invalid_type(value, kExpectedString);
}

AppResult<std::optional<std::string>> read_optional_string(Value const& value)
{
    if (value.is_null())
        return std::nullopt;
    return TRY(read_string(value));
}

AppResult<std::vector<std::string>> read_string_list(Value const& value)
{
    auto const* items = value.as_array();
    if (!items)
        return invalid_type(value, kExpectedSequence);
    std::vector<std::string> texts;
    texts.reserve(items->size());
    for (auto const& item : *items)
        texts.push_back(TRY(read_string(item)));
    return texts;
}

AppResult<void> decode_object(Value const& value, std::string_view struct_name, std::span<FieldSpec const> fields)
{
    auto const* members = value.as_object();
    if (!members)
        return invalid_type(value, fmt::format(fmt::runtime(kExpectedStruct), struct_name));
    std::vector<bool> seen(fields.size(), false);
    for (auto const& member : *members) {
        auto field = std::find_if(fields.begin(), fields.end(), [&](FieldSpec const& spec) { return spec.name == member.key; });
        if (field == fields.end())
            continue;
        auto index = static_cast<std::size_t>(field - fields.begin());
        if (seen[index])
            return error_at(fmt::format(fmt::runtime(kDuplicateField), field->name), member.key_position);
        seen[index] = true;
        TRY_VOID(field->read(member.value));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i])
            return error_at(fmt::format(fmt::runtime(kMissingField), fields[i].name), value.end_position());
    }
    return {};
}

} // namespace velmora::infra::json
