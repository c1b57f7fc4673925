/*
 * Checks two decisions a product definition makes about file input: which path in a task's input
 * is the main file, and whether the cloud call uploads it as multipart. Products are built as
 * catalog text and read back, so the policy and field settings go through the real reader.
 */
#include "products/task_input_file.h"

#include <gtest/gtest.h>

#include "products/catalog_test_support.h"

using namespace velmora::products;
using namespace velmora::testing::catalog;
using nlohmann::json;

namespace {

// Wraps one product in a snapshot and reads it; extra is raw JSON text that must begin with a
// comma when it is not empty.
ProductDefinition product(std::string_view type, std::string_view extra = "")
{
    return read_or_throw(snapshot_text({product_text(type, extra)})).products.at(0);
}

} // namespace

TEST(TaskInputFile, picks_the_main_input_file)
{
    struct Case {
        std::string name;
        std::string product_type;
        std::string extra;
        json input;
        std::string expected;
    };
    // The policy is disabled, yet its sourceField still decides where the main file is looked for.
    auto const source_policy = R"(,"batchPolicy":{"enabled":false,"sourceField":"files","inputField":"one"})";
    // A value counts as a path when it has a separator or a drive letter: i.png is passed over,
    // C:a.png is taken. The result is returned as written, blanks included. Only the first element
    // of an array is considered, so a number in front hides a valid path behind it. Text in
    // model_display must parse as JSON; /not json looks like a path but gives nothing.
    std::vector<Case> const cases {
        {"source field list gives its first path", "cloud.a", source_policy, {{"files", {"/a/1.png", "/a/2.png"}}}, "/a/1.png"},
        {"empty source field falls back to input field", "cloud.a", R"(,"batchPolicy":{"sourceField":"","inputField":"one"})",
            {{"one", "/x/one.png"}, {"image", "/x/image.png"}}, "/x/one.png"},
        {"no policy reads image", "cloud.a", "", {{"image", "/p/i.png"}}, "/p/i.png"},
        {"bare file name is not a path", "cloud.a", "", {{"image", "i.png"}}, ""},
        {"falls back through the key list", "cloud.a", "", {{"image", "i.png"}, {"source_image", "/s.png"}}, "/s.png"},
        {"windows path keeps its blanks", "cloud.a", "", {{"image", " C:\\a.png "}}, " C:\\a.png "},
        {"drive letter alone", "cloud.a", "", {{"image", "C:a.png"}}, "C:a.png"},
        {"color replace ignores product_image", "cloud.batch_color_replace", "", {{"product_image", "/p.png"}, {"source_image", "/s.png"}},
            "/s.png"},
        {"other products read product_image first", "cloud.a", "", {{"product_image", "/p.png"}, {"source_image", "/s.png"}}, "/p.png"},
        {"model display as JSON text", "cloud.a", "", {{"model_display", R"({"sourceImage":"/m/src.png","maskImage":"/m/mask.png"})"}},
            "/m/src.png"},
        {"model display as object", "cloud.a", "", {{"model_display", {{"sourceImage", "/m/o.png"}}}}, "/m/o.png"},
        {"model display text that is not JSON", "cloud.a", "", {{"model_display", "/not json"}}, ""},
        {"array whose first element is not text", "cloud.a", "", {{"image", {1, "/later.png"}}}, ""},
        {"input that is not an object", "cloud.a", "", json::array({"/a.png"}), ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(product(c.product_type, c.extra).primary_file_path_from_input(c.input), c.expected) << c.name;
}

TEST(TaskInputFile, decides_the_upload_mode)
{
    // The type has blanks and capitals on purpose: it must still be recognised as a task file
    // field.
    auto const task_file_field = R"({"key":"f","label":"F","type":" TaskFile ","required":false})";
    auto with_fields = [&](std::string_view extra) {
        auto text = product_text("cloud.a", extra);
        // 11 is the length of the text being replaced, the empty fields list with its key, quotes
        // and colon.
        text.replace(text.find(R"("fields":[])"), 11, fmt::format(R"("fields":[{}])", task_file_field));
        return read_or_throw(snapshot_text({text})).products.at(0);
    };
    // A task file field alone turns multipart on. An explicit isMultipart in cloudConfig overrides
    // that, and one on the product itself overrides both.
    EXPECT_TRUE(with_fields("").cloud_uses_multipart_upload());
    EXPECT_FALSE(with_fields(R"(,"isMultipart":false)").cloud_uses_multipart_upload());
    EXPECT_FALSE(with_fields(R"(,"cloudConfig":{"provider":"p","operation":"o","resultMode":"r","isMultipart":false})")
                     .cloud_uses_multipart_upload());
    EXPECT_TRUE(
        product("cloud.a", R"(,"isMultipart":true,"cloudConfig":{"provider":"p","operation":"o","resultMode":"r","isMultipart":false})")
            .cloud_uses_multipart_upload());
    // With no flag and no task file field, the answer is no.
    EXPECT_FALSE(product("cloud.a", R"(,"cloudConfig":{"provider":"p","operation":"o","resultMode":"r"})").cloud_uses_multipart_upload());
}
