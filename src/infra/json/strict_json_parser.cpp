/*
 * Parses JSON text into Value trees with exact error positions, and offers a second route that
 * fills nlohmann JSON under the same nesting limit. TextParser makes one forward pass: parse_value
 * looks at the first byte and calls the matching method, and arrays and objects call parse_value
 * again for their contents. The methods share the read index, the line count and the depth, and
 * the first error ends the parse through TRY. A parser object therefore serves one document and is
 * not reused.
 */
#include "infra/json/strict_json_parser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "infra/json/decode_errors.h"

namespace velmora::infra::json {

using core::append_utf8;
using core::AppResult;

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

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit, which read_hex_quad turns into an error.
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
    // A search that finds nothing gives npos, which min turns into the end of the text; the
    // searches below use the same trick.
    auto mantissa_end = std::min(literal.find_first_of("eE"), literal.size());
    auto mantissa = literal.substr(0, mantissa_end);
    auto point = std::min(mantissa.find('.'), mantissa.size());
    // Without a leading "0" the place is the count of digits before the point: 123.4e400 gives 3 +
    // 400 = 403.
    long long place = static_cast<long long>(point);
    if (mantissa.substr(0, point) == "0") {
        auto fraction = mantissa.substr(std::min(point + 1, mantissa.size()));
        // Zeros after the point lower the place: 0.00012e-400 has three, giving -3 - 400 = -403.
        place = -static_cast<long long>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    long long exponent = 0;
    if (mantissa_end < literal.size()) {
        auto digits = literal.substr(mantissa_end + 1);
        bool negative = !digits.empty() && digits.front() == '-';
        // from_chars takes no leading plus, so the sign is removed and applied by hand.
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        // Cannot overflow: parse_number has already dealt with exponents that do not fit 32 bits.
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
    TextParser(std::string_view text, SourcePositions positions)
        : m_text(text)
        , m_positions(positions)
    {
    }

    // Lets parse_within_limit tell a document nested too deeply from one that is malformed, since
    // both come back as errors.
    bool nested_too_deep() const { return m_nested_too_deep; }

    AppResult<Value> parse_document()
    {
        // Blanks before the root are skipped by parse_value; those after it are skipped here, so
        // only other leftover bytes count as trailing characters.
        auto root = TRY(parse_value());
        skip_blanks();
        if (!at_end())
            return fail_at_peek(kTrailingCharacters);
        return root;
    }

private:
    bool at_end() const { return m_index >= m_text.size(); }
    // Must not be called at the end of the text. The byte is unsigned so that those of multi-byte
    // UTF-8 characters compare above 0x20 instead of as negative numbers.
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
                // The only place that advances the line count. It is enough because a raw line
                // feed inside a string is refused as a control character and no other token can
                // contain one.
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
        // In "[1 2]" the 2 is at index 3, so the error names column 4. At the end of the text
        // there is no byte to count, and min keeps the index within it.
        return fail_at_index(problem, std::min(m_index + 1, m_text.size()));
    }

    std::unexpected<core::AppError> fail_at_index(std::string_view problem, std::size_t index) const
    {
        return error_at(std::string(problem), position_of(m_text, index));
    }

    AppResult<void> enter_container()
    {
        // The depth counts this container before it is compared, so the one that would bring it to
        // the limit is refused. This bounds the recursion and with it the stack use. The depth is
        // not lowered on failure, as the parse ends there.
        if (++m_depth >= kNestingLimit) {
            m_nested_too_deep = true;
            return fail_at_peek(kRecursionLimitExceeded);
        }
        // Consumes the opening bracket, which is why parse_value does not do so for arrays and
        // objects.
        ++m_index;
        return {};
    }

    AppResult<Value> parse_value()
    {
        skip_blanks();
        if (at_end())
            return fail_at_peek(kEofWhileParsingValue);
        // Taken after the blanks and before the first byte is consumed, so a container's error can
        // point at its start.
        auto begin = here();
        // Starts out as null, so the branch for `null` only has to check the spelling.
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
        case '[': data.emplace<std::vector<Value>>(TRY(parse_array())); break;
        case '{': data.emplace<std::vector<Member>>(TRY(parse_object())); break;
        default:
            if (peek() != '-' && !is_digit(peek()))
                return fail_at_peek(kExpectedValue);
            data = TRY(parse_number());
        }
        Value value(std::move(data));
        // When positions are not kept, both stay empty, and errors made later from this value
        // carry no place.
        if (m_positions == SourcePositions::Keep) {
            value.m_begin = begin;
            value.m_end = here();
        }
        return value;
    }

    AppResult<void> expect_ident(std::string_view rest)
    {
        for (char expected : rest) {
            if (at_end())
                return fail(kEofWhileParsingValue);
            // The byte is consumed before it is compared, so the column includes the wrong one:
            // "nux" fails at column 3.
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
        // An item is known to start here: the first pass has ruled out the end of the text, and
        // later passes have also ruled out a closing bracket after the comma.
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
            // After a comma another item is due, so the text ending here is reported as a missing
            // value, not as an unfinished list.
            if (at_end())
                return fail_at_peek(kEofWhileParsingValue);
            if (peek() == ']')
                return fail_at_peek(kTrailingComma);
        }
        ++m_index;
        // Lowered on leaving, so siblings do not add up: [[],[]] reaches a depth of 2, not 3.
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
        // Only the first key is checked here; later ones are checked after their comma. Either way
        // the loop body starts at a quote, which it consumes without looking.
        if (peek() != '}' && peek() != '"')
            return fail_at_peek(kKeyMustBeAString);
        while (peek() != '}') {
            ++m_index;
            auto key = TRY(parse_string());
            skip_blanks();
            // Taken before the colon is consumed, since that is where a repeated field is
            // reported.
            auto key_position = here();
            if (at_end())
                return fail_at_peek(kEofWhileParsingObject);
            if (peek() != ':')
                return fail_at_peek(kExpectedColon);
            ++m_index;
            auto value = TRY(parse_value());
            // Repeated keys are all kept; whether they are an error is left to whoever reads the
            // object.
            members.push_back(Member {
                std::move(key), m_positions == SourcePositions::Keep ? std::optional(key_position) : std::nullopt, std::move(value)});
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
            // Tested before the check for a quote, so a closing brace after a comma gets the more
            // precise error.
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
            // Plain bytes are skipped in a run and copied at once. The run stops at a quote, a
            // backslash or a control byte.
            while (!at_end() && peek() != '"' && peek() != '\\' && peek() >= 0x20)
                ++m_index;
            if (at_end())
                return fail(kEofWhileParsingString);
            out.append(m_text.substr(run_start, m_index - run_start));
            auto c = next();
            if (c == '"')
                break;
            // Only a control byte is left at this point, because the run stops at nothing else.
            if (c != '\\')
                return fail(kControlCharacterInString);
            TRY_VOID(parse_escape(out));
            // The next run starts past the escape; otherwise its source text would be copied
            // beside the decoded character.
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
        // A trailing half with nothing before it; it shares its error text with a leading half
        // that has no partner.
        if (first >= 0xDC00 && first <= 0xDFFF)
            return fail(kLoneLeadingSurrogate);
        // Anything outside the surrogate range is a complete code point by itself.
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
        // Each half carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return {};
    }

    // All four bytes are consumed before they are judged.
    AppResult<std::uint32_t> read_hex_quad()
    {
        // Written as a subtraction, which cannot wrap because the index never passes the size. The
        // index moves to the end so that the error points there.
        if (m_text.size() - m_index < 4) {
            m_index = m_text.size();
            return fail(kEofWhileParsingString);
        }
        std::uint32_t value = 0;
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_value(next());
            valid = valid && digit >= 0;
            // A bad digit counts as 0 so the loop can go on consuming; the result is thrown away
            // below.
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
        // A zero may not be followed by another digit, so 01 fails at its second byte while 0, 0.5
        // and 0e1 pass.
        if (first == '0' && !at_end() && is_digit(peek()))
            return fail_at_peek(kInvalidNumber);

        std::uint64_t significand = first - '0';
        bool fits = true;
        // Tells a true zero from a nonzero number when the exponent is huge: 0e99999999999 is 0,
        // but 1e99999999999 is out of range.
        bool any_nonzero_digit = first != '0';
        while (!at_end() && is_digit(peek())) {
            unsigned digit = next() - '0';
            // Asks whether times ten plus the digit would exceed 64 bits, without computing it.
            // After 1844674407370955161 a 5 still fits and gives the maximum, while a 6 does not.
            // The remaining digits are consumed all the same.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                fits = false;
            if (fits)
                significand = significand * 10 + digit;
        }

        // An integer too large for 64 bits goes on as a float, converted from its literal further
        // down.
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
                // The same overflow test for 32 bits: after 214748364 a 7 still fits and an 8 does
                // not.
                if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
                    // An exponent past 32 bits: nonzero upwards cannot be held;
                    // anything else is a zero.
                    if (any_nonzero_digit && positive_exponent)
                        return fail(kNumberOutOfRange);
                    // The remaining digits belong to this number and must be consumed, or they
                    // would be reported as stray characters after it.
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
            // An integer type has no negative zero, so -0 becomes a Float to keep its sign.
            // Magnitudes above 9223372036854775808 do not fit a signed 64-bit integer and become
            // Floats too.
            if (significand == 0 || significand > magnitude_of_min)
                return Value::Data(-static_cast<double>(significand));
            // Negates in unsigned arithmetic, which wraps, and then casts: 5 becomes 2 to the 64th
            // minus 5, which reads as -5. The smallest signed value works too, where negating a
            // signed number would overflow.
            return Value::Data(static_cast<std::int64_t>(0 - significand));
        }

        auto literal = m_text.substr(start, m_index - start);
        double result = 0;
        auto [end, status] = std::from_chars(literal.data(), literal.data() + literal.size(), result);
        // from_chars gives the same status for too large and too small and leaves the result
        // untouched, so the magnitude decides: 1e400 gives 401 and fails, 1e-400 gives -399 and
        // becomes zero.
        if (status == std::errc::result_out_of_range) {
            if (decimal_magnitude(literal) > 0)
                return fail(kNumberOutOfRange);
            result = negative ? -0.0 : 0.0;
        }
        if (std::isinf(result))
            return fail(kNumberOutOfRange);
        return Value::Data(result);
    }

    // Only a view: the caller's text must stay alive during the parse. The finished values own
    // copies of their strings.
    std::string_view m_text;
    SourcePositions m_positions;
    bool m_nested_too_deep = false;
    std::size_t m_index = 0;
    // Containers entered and not yet closed.
    std::size_t m_depth = 0;
    std::size_t m_line = 1;
    std::size_t m_line_start = 0;
};

AppResult<Value> parse(std::string_view text, SourcePositions positions) { return TextParser(text, positions).parse_document(); }

// Reports only which way the parse went and drops the error text. `out` is written on success
// alone. A syntax error met before the limit is reached counts as NotJson.
ParseOutcome parse_within_limit(std::string_view text, Value& out, SourcePositions positions)
{
    TextParser parser(text, positions);
    auto parsed = parser.parse_document();
    if (!parsed)
        return parser.nested_too_deep() ? ParseOutcome::TooDeep : ParseOutcome::NotJson;
    out = std::move(*parsed);
    return ParseOutcome::Parsed;
}

ParseOutcome parse_nlohmann_within_limit(std::string_view text, nlohmann::json& out)
{
    struct TooDeep { };
    // The depth passed with an opening event counts the containers already open, 0 for the root,
    // so adding one gives the same count that TextParser compares with the limit.
    auto const limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        bool const opens = event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
        // Throwing is what stops the parse at once; returning false would only discard the value
        // and carry on reading.
        if (opens && static_cast<std::size_t>(depth) + 1 >= kNestingLimit)
            throw TooDeep {};
        return true;
    };
    try {
        // The last argument turns off nlohmann's exceptions for malformed text, which then comes
        // back as a discarded value. The callback's own exception still gets through.
        auto parsed = nlohmann::json::parse(text, limit_depth, false);
        if (parsed.is_discarded())
            return ParseOutcome::NotJson;
        out = std::move(parsed);
        return ParseOutcome::Parsed;
    } catch (TooDeep const&) {
        return ParseOutcome::TooDeep;
    }
}

} // namespace velmora::infra::json
