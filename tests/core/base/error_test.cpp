/*
 * Checks how errors are built, printed and passed on. Two small helpers, half and quarter, give
 * TRY a chain of fallible calls to run through, so that one test sees both a value and an early
 * return. The rest compares exact texts, chiefly where quotes or braces could be mistaken for
 * syntax.
 */
#include "core/base/error.h"
#include "core/base/error_format.h"

#include <gtest/gtest.h>

using velmora::core::AppError;

TEST(AppError, display_is_the_message_alone_and_debug_names_the_record)
{
    auto error = AppError::make("x");
    EXPECT_EQ(error.display(), "x");
    EXPECT_EQ(error.debug(), "AppError { message: \"x\" }");
}

TEST(AppError, debug_escapes_quotes_backslashes_and_control_characters)
{
    auto error = AppError::make("a\"b\\c\nd");
    EXPECT_EQ(error.debug(), R"(AppError { message: "a\"b\\c\nd" })");
}

namespace {

using velmora::core::AppResult;

AppResult<int> half(int number)
{
    if (number % 2 != 0)
        return velmora::core::app_error("odd");
    return number / 2;
}

// TRY unwraps the inner half or returns its error from quarter at once, so the outer half runs
// only when the inner one gave a value.
AppResult<int> quarter(int number) { return half(TRY(half(number))); }

} // namespace

TEST(AppResult, try_yields_the_value_or_returns_the_first_error)
{
    struct Case {
        int number;
        std::expected<int, std::string> expected;
    };
    // 8 gives 4 and then 2. 6 gives 3, which the outer half rejects, while 3 already fails in the
    // inner one.
    Case const cases[] = {{8, 2}, {6, std::unexpected("odd")}, {3, std::unexpected("odd")}};
    for (auto const& [number, expected] : cases) {
        SCOPED_TRACE(number);
        auto result = quarter(number);
        ASSERT_EQ(result.has_value(), expected.has_value());
        if (result)
            EXPECT_EQ(*result, *expected);
        else
            EXPECT_EQ(result.error().message, expected.error());
    }
}

TEST(AppResult, takes_over_a_plain_expected_of_the_same_types)
{
    std::expected<int, AppError> const plain = std::unexpected(AppError::make("x"));
    AppResult<int> const result = plain;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "x");
}

TEST(AppError, format_error_fills_the_format_and_keeps_braces_of_its_arguments)
{
    struct Case {
        std::string_view format;
        std::string argument;
        std::string expected;
    };
    // Only the format is parsed: in {{{}}} the doubled braces become single ones and the middle
    // pair takes x, giving {x}.
    Case const cases[] = {
        {"read failed: {}", "{\"a\": {}}", "read failed: {\"a\": {}}"},
        {"{{{}}}", "x", "{x}"},
    };
    for (auto const& [format, argument, expected] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(velmora::core::format_error(format, argument).error().message, expected);
    }
}

TEST(AppError, app_error_keeps_a_ready_text_with_braces_as_is)
{
    EXPECT_EQ(velmora::core::app_error("{{}} {}").error().message, "{{}} {}");
}
