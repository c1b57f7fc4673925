/*
 * Checks how the JSON body of an open-dialog call becomes options or an error, and how a file
 * extension becomes a glob pattern. No dialog is opened.
 */
#include "shell/open_dialog.h"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

TEST(OpenDialogOptions, reads_every_field)
{
    auto const options = parse_open_dialog_options(
        R"({"directory": false, "multiple": true, "title": "选择图片", "defaultPath": "/home/u/Pictures",
            "filters": [{"name": "Images", "extensions": ["png", "JPG"]}, {"name": "All", "extensions": ["*"]}]})");
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_FALSE(options->directory);
    EXPECT_TRUE(options->multiple);
    EXPECT_EQ(options->title, "选择图片");
    EXPECT_EQ(options->default_path, "/home/u/Pictures");
    ASSERT_EQ(options->filters.size(), 2u);
    EXPECT_EQ(options->filters[0].name, "Images");
    // The parser keeps "JPG" as written; ignoring letter case is left to extension_pattern.
    EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string> {"png", "JPG"}));
    EXPECT_EQ(options->filters[1].extensions, (std::vector<std::string> {"*"}));
}

TEST(OpenDialogOptions, absent_or_null_fields_take_their_defaults)
{
    // An empty body counts as an empty object, and an explicit null as an absent field.
    for (std::string_view body : {"", "{}", R"({"title": null, "defaultPath": null, "filters": null})"}) {
        auto const options = parse_open_dialog_options(body);
        ASSERT_TRUE(options) << body;
        EXPECT_FALSE(options->directory);
        EXPECT_FALSE(options->multiple);
        EXPECT_FALSE(options->title);
        EXPECT_FALSE(options->default_path);
        EXPECT_TRUE(options->filters.empty());
    }
}

TEST(OpenDialogOptions, wrong_types_and_incomplete_filters_are_refused)
{
    // In order: text for a flag, an object for the filter list, a filter without extensions, a
    // number for the title, a root that is no object, and cut-off JSON.
    for (std::string_view body :
        {R"({"directory": "yes"})", R"({"filters": {"name": "x"}})", R"({"filters": [{"name": "Images"}]})", R"({"title": 3})", "[1]", "{"})
        EXPECT_FALSE(parse_open_dialog_options(body)) << body;
}

TEST(OpenDialogOptions, extension_patterns_ignore_letter_case)
{
    // Each letter becomes a bracket with both cases, while digits and a lone * pass unchanged, so
    // "MP4" gives [mM][pP] followed by a plain 4.
    EXPECT_EQ(extension_pattern("png"), "*.[pP][nN][gG]");
    EXPECT_EQ(extension_pattern("MP4"), "*.[mM][pP]4");
    EXPECT_EQ(extension_pattern("*"), "*");
}

} // namespace
} // namespace velmora::shell
