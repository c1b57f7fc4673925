/*
 * Pins down the text helpers with literal inputs and expected results: trimming and taking a
 * prefix work on Unicode characters and accept invalid bytes, while number parsing and line
 * splitting follow strict rules. The tests share no state.
 */
#include "core/base/text.h"

#include <gtest/gtest.h>

using namespace velmora::core;

TEST(Text, trims_unicode_white_space_at_both_ends)
{
    EXPECT_EQ(trim_unicode("\u3000\t a b \u00a0\n"), "a b");
    EXPECT_EQ(trim_unicode("\u2003\u3000"), "");
    EXPECT_EQ(trim_unicode("商品"), "商品");
    EXPECT_EQ(trim_unicode(" \xff "), "\xff");
}

TEST(Text, parses_unsigned_decimals_strictly)
{
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> expected;
    };
    // 18446744073709551615 is the largest 64-bit value and parses; one more must give nullopt
    // instead of wrapping to 0.
    Case const cases[] = {
        {"12", 12},
        {"+3", 3},
        {"007", 7},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-2", std::nullopt},
        {"2.5", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_unsigned_decimal(c.text), c.expected) << c.text;
}

TEST(Text, splits_lines_at_line_feeds_dropping_carriage_returns)
{
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(split_lines("a\r\nb\n\nc"), (Lines {"a", "b", "", "c"}));
    EXPECT_EQ(split_lines("a\n"), (Lines {"a"}));
    EXPECT_EQ(split_lines(""), Lines {});
    // A carriage return goes only when a line feed follows it, so lone ones stay in the text.
    EXPECT_EQ(split_lines("a\rb\r"), (Lines {"a\rb\r"}));
}

TEST(Text, first_characters_counts_code_points_not_bytes)
{
    EXPECT_EQ(first_characters("商品图片", 2), "商品");
    EXPECT_EQ(first_characters("ab", 5), "ab");
    // The literal is split because \xffb would be read as a single hex escape.
    EXPECT_EQ(first_characters("a\xff"
                               "b",
                  2),
        "a\uFFFD");
    EXPECT_EQ(first_characters("abc", 0), "");
}
