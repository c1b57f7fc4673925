/*
 * Pins the two text forms of AppError: display gives the bare message, while debug gives a quoted
 * record with special characters escaped.
 */
#include "core/error.h"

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
