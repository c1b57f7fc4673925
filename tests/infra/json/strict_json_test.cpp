/*
 * Pins down the strict JSON parser, the typed readers built on it and the conversions to and from
 * nlohmann values. Text is parsed into a `Value` tree whose nodes remember where they were found;
 * readers such as `read_u16` and field tables run by `decode_object` then turn that tree into C++
 * types. A reader that fails uses the remembered position to end its message with a line and
 * column. Most tests are tables of an input and its exact message or value, so a change of wording
 * or of column counting shows up here at once.
 */
#include "infra/json/strict_json.h"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora::infra::json;
using velmora::core::AppResult;

namespace {

std::string error_of(AppResult<Value> const& result) { return result ? "(parsed)" : result.error().message; }

// Drops the decoded value and keeps only success or the error. Readers return different types, so
// this gives them one signature, `Check`, and lets a single table hold them all.
template <auto Reader>
AppResult<void> run_reader(Value const& value)
{
    auto result = Reader(value);
    if (!result)
        return std::unexpected(result.error());
    return {};
}

using Check = AppResult<void> (*)(Value const&);

// A failed parse is recorded without ending the test, and an empty `Value` is returned so that the
// caller can go on.
Value parsed(std::string_view text)
{
    auto value = parse(text);
    EXPECT_TRUE(value) << text << ": " << error_of(value);
    return value ? *value : Value();
}

// A struct with two fields: `a` (u64, required) and `b` (bool, optional).
struct Pair {
    // Stays 0 until the reader for `a` runs; likewise `b` keeps false when the document lacks it,
    // since `decode_object` calls a reader for a key it meets.
    std::uint64_t a = 0;
    bool b = false;
};

// Fills `pair` through lambdas that hold it by reference, so `decode_object` must run while `pair`
// and `fields` are both in scope. A reader's error leaves through `TRY`, is passed on by
// `decode_object` and is returned here by `TRY_VOID`; the half-filled pair is then dropped.
AppResult<Pair> decode_pair(Value const& value)
{
    Pair pair;
    // Each entry is the key, the reader for its value and whether the key is required.
    FieldSpec const fields[] = {
        {"a",
            [&](Value const& v) -> AppResult<void> {
                pair.a = TRY(read_u64(v));
                return {};
            },
            true},
        {"b",
            [&](Value const& v) -> AppResult<void> {
                pair.b = TRY(read_bool(v));
                return {};
            },
            false},
    };
    TRY_VOID(decode_object(value, "Pair", fields));
    return pair;
}

// Goes through `decode_text`, so syntax errors and decoding errors come out by the same route. The
// whole text is parsed first: "{} x" reports its trailing characters and not the missing `a`.
std::string decode_pair_error(std::string_view text)
{
    auto result = decode_text(text, decode_pair);
    return result ? "(decoded)" : result.error().message;
}

} // namespace

TEST(StrictJson, syntax_errors_name_the_problem_and_where_it_was_found)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The 128th open bracket passes the limit, so the error is at column 128 and not at the end of
    // input that would follow.
    std::string const deep_nesting(128, '[');
    // Lines count from 1, and a column is the number of bytes taken on the line so far, so a
    // newline sets it back to 0. In `["é" x]` the é takes two bytes, which puts x at column 7. A
    // wrong character is usually reported at its own column and an early end at the last byte
    // read. Some faults are found later than they occur: a bad hex digit after the fourth digit of
    // its escape, and invalid UTF-8 at the closing quote.
    Case const cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"(["é" x])", "expected `,` or `]` at line 1 column 7"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"a":1,2})", "key must be a string at line 1 column 8"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trUe", "expected ident at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"-1.5e99999999999", "number out of range at line 1 column 15"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xff\" ", "invalid unicode code point at line 1 column 3"},
        {deep_nesting, "recursion limit exceeded at line 1 column 128"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"{\n\"a\": 1\n", "EOF while parsing an object at line 3 column 0"},
        {"[1,\r\n2 3]", "expected `,` or `]` at line 2 column 3"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(parse(c.text)), c.expected) << c.text;
}

TEST(StrictJson, nesting_below_the_limit_parses)
{
    // One level fewer than the deepest case above, so the two tests together fix the limit at
    // exactly 127 open containers.
    std::string const text = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(text));
}

TEST(StrictJson, integers_stay_exact_and_everything_else_is_a_float)
{
    struct Case {
        std::string_view text;
        ValueKind kind;
        double number;
    };
    // Whole numbers from 0 to 2^64-1 are `Unsigned` and negative ones down to -2^63 are `Signed`;
    // one step past either end gives `Float`. A fraction or an exponent also gives `Float`, even
    // for 2.0 or 1E2. Minus zero is a `Float` too, because no integer can keep its sign. Too small
    // a number becomes zero without an error, unlike too large a one.
    Case const cases[] = {
        {"0", ValueKind::Unsigned, 0},
        {"18446744073709551615", ValueKind::Unsigned, 18446744073709551615.0},
        {"18446744073709551616", ValueKind::Float, 18446744073709551616.0},
        {"-1", ValueKind::Signed, -1},
        {"-9223372036854775808", ValueKind::Signed, -9223372036854775808.0},
        {"-9223372036854775809", ValueKind::Float, -9223372036854775809.0},
        {"-0", ValueKind::Float, -0.0},
        {"2.0", ValueKind::Float, 2.0},
        {"1E2", ValueKind::Float, 100.0},
        {"0.1e-1", ValueKind::Float, 0.01},
        {"123456789012345678901234567890.5e-10", ValueKind::Float, 123456789012345678901234567890.5e-10},
        {"1e-400", ValueKind::Float, 0.0},
        // An exponent past 32 bits gives zero when the digits are zero or it points down.
        {"0e99999999999", ValueKind::Float, 0.0},
        {"-1e-99999999999", ValueKind::Float, -0.0},
    };
    for (auto const& c : cases) {
        auto value = parsed(c.text);
        EXPECT_EQ(value.kind(), c.kind) << c.text;
        auto number = read_f64(value);
        // `read_f64` takes all three number kinds, so one check serves the whole table.
        ASSERT_TRUE(number) << c.text;
        EXPECT_EQ(*number, c.number) << c.text;
        // Needed on top of the equality check, because -0.0 and 0.0 compare equal.
        EXPECT_EQ(std::signbit(*number), std::signbit(c.number)) << c.text;
    }
    // As doubles, 18446744073709551615 and 18446744073709551616 are the same number, so the table
    // cannot show that the last digit survived. These two checks read the stored integers
    // themselves.
    EXPECT_EQ(parsed("18446744073709551615").as_unsigned(), 18446744073709551615ull);
    EXPECT_EQ(parsed("-9223372036854775808").as_signed(), std::numeric_limits<std::int64_t>::min());
}

TEST(StrictJson, readers_report_wrong_types_and_out_of_range_integers)
{
    struct Case {
        std::string_view text;
        Check read;
        std::string_view expected;
    };
    // "Invalid value" means the kind was right but the number does not fit, such as 70000 for a
    // u16. "Invalid type" means the kind was wrong, which includes 1.5 and -0 for an integer
    // reader, since both are stored as floats. A scalar is reported at its last byte: "abc" with
    // its quotes ends at column 5.
    Case const cases[] = {
        {R"("abc")", run_reader<read_u16>, R"(invalid type: string "abc", expected u16 at line 1 column 5)"},
        {"70000", run_reader<read_u16>, "invalid value: integer `70000`, expected u16 at line 1 column 5"},
        {"-1", run_reader<read_u16>, "invalid value: integer `-1`, expected u16 at line 1 column 2"},
        {"4294967296", run_reader<read_u32>, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"1.5", run_reader<read_u32>, "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
        {"-0", run_reader<read_u64>, "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {"-7", run_reader<read_u64>, "invalid value: integer `-7`, expected u64 at line 1 column 2"},
        {"true", run_reader<read_i64>, "invalid type: boolean `true`, expected i64 at line 1 column 4"},
        {"9223372036854775808", run_reader<read_i64>, "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {"null", run_reader<read_f64>, "invalid type: null, expected f64 at line 1 column 4"},
        {"5", run_reader<read_bool>, "invalid type: integer `5`, expected a boolean at line 1 column 1"},
        // Containers are reported where they start.
        {"  [1]", run_reader<read_string>, "invalid type: sequence, expected a string at line 1 column 2"},
        {"\n {}", run_reader<read_string>, "invalid type: map, expected a string at line 2 column 1"},
        {"false", run_reader<read_optional_string>, "invalid type: boolean `false`, expected a string at line 1 column 5"},
        {R"("x")", run_reader<read_string_list>, R"(invalid type: string "x", expected a sequence at line 1 column 3)"},
        {R"(["a", 2])", run_reader<read_string_list>, "invalid type: integer `2`, expected a string at line 1 column 7"},
        // Floats show their shortest digits; exponent form only far from 1.
        {"100.0", run_reader<read_bool>, "invalid type: floating point `100.0`, expected a boolean at line 1 column 5"},
        {"0.00001", run_reader<read_bool>, "invalid type: floating point `0.00001`, expected a boolean at line 1 column 7"},
        {"1e-6", run_reader<read_bool>, "invalid type: floating point `1e-6`, expected a boolean at line 1 column 4"},
        {"1234567890123456e0", run_reader<read_bool>,
            "invalid type: floating point `1234567890123456.0`, expected a boolean at line 1 column 18"},
        {"1.5e300", run_reader<read_bool>, "invalid type: floating point `1.5e+300`, expected a boolean at line 1 column 7"},
        // Strings are shown quoted with their control characters escaped.
        {R"("a\tb\"c\\d\u0001\u0085é")", run_reader<read_u16>,
            R"(invalid type: string "a\tb\"c\\d\u{1}\u{85}é", expected u16 at line 1 column 26)"},
    };
    // A long string is quoted by its first 64 bytes at most, never split
    // inside a character, with its length.
    std::string const long_text = "\"" + std::string(63, 'a') + "éé" + std::string(100000, 'b') + "\"";
    // The text is 63 a's, two é of two bytes each and 100000 b's: 63 + 4 + 100000 = 100067 bytes.
    // A cut at 64 would split the first é, so the quoted part stops at 63.
    auto const long_error = read_u16(parsed(long_text));
    ASSERT_FALSE(long_error);
    // The length in brackets leaves out the quotes, but the column counts them, so it equals the
    // size of the whole JSON text.
    EXPECT_EQ(long_error.error().message,
        fmt::format(
            "invalid type: string \"{}\"… (100067 bytes), expected u16 at line 1 column {}", std::string(63, 'a'), long_text.size()));
    for (auto const& c : cases) {
        auto result = c.read(parsed(c.text));
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message, c.expected) << c.text;
    }
}

TEST(StrictJson, readers_accept_their_own_kinds)
{
    // The largest u16 and, below it, the largest u32: one more is refused in the table of the test
    // above.
    EXPECT_EQ(read_u16(parsed("65535")), 65535);
    EXPECT_EQ(read_u32(parsed("4294967295")), 4294967295u);
    EXPECT_EQ(read_i64(parsed("-5")), -5);
    // A positive number is stored as `Unsigned`, so the signed reader has to accept that kind too
    // when the value fits.
    EXPECT_EQ(read_i64(parsed("5")), 5);
    EXPECT_EQ(read_f64(parsed("3")), 3.0);
    EXPECT_EQ(read_f64(parsed("-3")), -3.0);
    EXPECT_EQ(read_bool(parsed("false")), false);
    EXPECT_EQ(read_string(parsed(R"("\u00e9\ud83d\ude00\/")")), "é😀/");
    // The outer `value()` opens the result and leaves the optional inside: null is a success that
    // holds nothing, not an error.
    EXPECT_EQ(read_optional_string(parsed("null")).value(), std::nullopt);
    EXPECT_EQ(read_optional_string(parsed(R"("x")")).value(), "x");
    EXPECT_EQ(read_string_list(parsed(R"(["a", "b"])")), (std::vector<std::string> {"a", "b"}));
}

TEST(StrictJson, values_without_a_source_report_no_position)
{
    // A value built from nlohmann data never had a text, so the message ends without the "at line"
    // part instead of giving a made-up position.
    auto result = read_u16(Value::from_nlohmann(nlohmann::json("x")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, R"(invalid type: string "x", expected u16)");
    EXPECT_EQ(decode_pair(Value::from_nlohmann(nlohmann::json::object())).error().message, "missing field `a`");
}

TEST(StrictJson, objects_are_decoded_in_document_order_with_duplicate_and_missing_fields)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // A repeated key is reported just before its colon. In `{"a":1,"a":2}` that is column 10, the
    // closing quote; with a blank before the colon, on the second line of the next case, it is
    // column 5, the blank.
    Case const cases[] = {
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
        // Blanks between a repeated key and its colon are counted.
        {"{\"a\":1,\n \"a\" :2}", "duplicate field `a` at line 2 column 5"},
        // A missing field is reported just past the object's closing brace.
        {"{}", "missing field `a` at line 1 column 2"},
        {"{\"b\": true\n }", "missing field `a` at line 2 column 2"},
        // Each value is read as it is met, so an earlier bad value wins over a later repeat.
        {R"({"a": true, "a": 1})", "invalid type: boolean `true`, expected u64 at line 1 column 10"},
        {R"({"b": 1, "a": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 7"},
        {"[1]", "invalid type: sequence, expected struct Pair at line 1 column 0"},
        {" 5", "invalid type: integer `5`, expected struct Pair at line 1 column 2"},
        {"{} x", "trailing characters at line 1 column 4"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(decode_pair_error(c.text), c.expected) << c.text;
}

TEST(StrictJson, nested_sections_report_their_own_missing_field)
{
    // The outer table does not require `scheduler`, while the inner one requires
    // `max_concurrency`. The inner rule applies once the section is there, so "{}" keeps the
    // initial 5 but an empty section fails.
    auto decode_config = [](Value const& root) -> AppResult<std::uint64_t> {
        std::uint64_t max_concurrency = 5;
        FieldSpec const scheduler_fields[] = {
            {"max_concurrency",
                [&](Value const& v) -> AppResult<void> {
                    max_concurrency = TRY(read_u64(v));
                    return {};
                },
                true},
        };
        // The lambda uses `scheduler_fields` by reference, so that table must be declared first
        // and last until the outer `decode_object` returns.
        FieldSpec const fields[] = {
            {"scheduler", [&](Value const& v) { return decode_object(v, "SchedulerConfig", scheduler_fields); }, false},
        };
        TRY_VOID(decode_object(root, "AppConfig", fields));
        return max_concurrency;
    };
    EXPECT_EQ(decode_text(R"({"scheduler": {"max_concurrency": 2}})", decode_config), 2u);
    EXPECT_EQ(decode_text("{}", decode_config), 5u);
    // Column 16 is the inner closing brace; the outer one is at 17. The missing field is thus
    // placed at the object that lacks it.
    EXPECT_EQ(decode_text(R"({"scheduler": {}})", decode_config).error().message, "missing field `max_concurrency` at line 1 column 16");
}

TEST(StrictJson, unknown_keys_are_skipped_even_when_repeated)
{
    // `x` comes three times with three types. The duplicate check covers the keys of the table, so
    // none of this is an error, and `b` keeps its default.
    auto pair = decode_text(R"({"x": [1, {"y": null}], "a": 7, "x": "again", "x": {}})", decode_pair);
    ASSERT_TRUE(pair) << pair.error().message;
    EXPECT_EQ(pair->a, 7u);
    EXPECT_FALSE(pair->b);
}

TEST(StrictJson, parsed_values_carry_their_positions)
{
    auto root = parsed("{\n  \"a\": [1, 2]\n}");
    EXPECT_EQ(root.begin_position(), (Position {1, 0}));
    EXPECT_EQ(root.end_position(), (Position {3, 1}));
    auto const& member = root.as_object()->front();
    EXPECT_EQ(member.key, "a");
    EXPECT_EQ(member.key_position, (Position {2, 5}));
    EXPECT_EQ(member.value.begin_position(), (Position {2, 7}));
    EXPECT_EQ(member.value.end_position(), (Position {2, 13}));
    EXPECT_EQ(member.value.as_array()->back().end_position(), (Position {2, 12}));
}

TEST(StrictJson, converts_to_and_from_nlohmann_values)
{
    // The keys are already in alphabetical order at both levels. nlohmann's default object sorts
    // its keys, so the dumps further down could not match otherwise.
    auto source = nlohmann::json::parse(R"({"list": [true, null, -2, 3, 1.5, "s"], "nested": {"k": {}}})");
    auto value = Value::from_nlohmann(source);
    EXPECT_FALSE(value.begin_position());
    EXPECT_EQ(value.as_object()->front().value.as_array()->at(3).kind(), ValueKind::Unsigned);
    // nlohmann stores an int as a signed number, so the kind here must come from the sign of the
    // value and not from the source's own type.
    EXPECT_EQ(Value::from_nlohmann(nlohmann::json(7)).kind(), ValueKind::Unsigned);
    EXPECT_EQ(Value::from_nlohmann(nlohmann::json(-7)).kind(), ValueKind::Signed);
    EXPECT_EQ(value.to_nlohmann().dump(), source.dump());

    // Document order is kept; a repeated key keeps its first place and its last value.
    EXPECT_EQ(parsed(R"({"z": 1, "a": [2.5, -1], "z": "last"})").to_nlohmann().dump(), R"({"z":"last","a":[2.5,-1]})");
}

TEST(StrictJson, the_sorted_conversion_is_the_ordered_one_sorted)
{
    // Small objects find a repeated key by a scan, big ones through an index.
    std::string big = "{";
    // Forty entries share 25 names, so indexes 25 to 39 repeat k0 to k14. For example k5 gets 5
    // and then 30, while k20 is set once.
    for (int index = 0; index < 40; ++index)
        big += fmt::format(R"("k{}": {}, )", index % 25, index);
    // Gives k3 a third value, this time an object, which itself repeats `y` inside a list, so
    // repeats are also tried below the top level.
    big += R"("k3": {"z": [1, {"y": 2, "y": null}], "a": -0.5}})";
    // `c_str()` keeps the list to one element type, as the literals decay to `char const*`; a
    // `std::string` among them would not compile.
    for (std::string const text : {R"({"z": 1, "a": [2.5, -1], "z": "last"})",
             R"([{"b": {}, "a": []}, 18446744073709551615, -9, "\u00e9", true, null])", R"("text")", "3.25", big.c_str()}) {
        SCOPED_TRACE(text);
        auto const value = parsed(text);
        auto const ordered = value.to_nlohmann();
        // Building a plain `nlohmann::json` from the ordered value sorts its keys, which gives the
        // expected text without writing it out by hand.
        EXPECT_EQ(value.to_sorted_nlohmann().dump(), nlohmann::json(ordered).dump());
    }
    EXPECT_EQ(parsed(big).to_nlohmann()["k3"]["z"][1].dump(), R"({"y":null})");
    auto const big_ordered = parsed(big).to_nlohmann();
    // Fifteen numbered repeats and the extra k3 add no entries, and k0 is still first although its
    // value was replaced by that of index 25.
    EXPECT_EQ(big_ordered.size(), 25u);
    EXPECT_EQ(big_ordered.begin().key(), "k0");
    EXPECT_EQ(big_ordered["k5"], 30);
    EXPECT_EQ(big_ordered["k20"], 20);
}
