/*
 * Checks how a downloaded artifact gets its local file name: a base label is taken from the task,
 * cleaned, numbered by position and given an extension, which can be derived from the content type
 * or URL. Further tests cover the step that avoids existing files and the choice of a task's
 * primary input path. Apart from the conflict test, which puts real files in a temporary folder,
 * the checks work on in-memory values.
 */
#include "core/cloud_artifacts/artifact_naming.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using namespace velmora::core;
using namespace velmora::core::cloud_artifacts;
using velmora::products::OutputPolicy;
using velmora::testing::TempDir;
using velmora::testing::write_file;

namespace {

// The file path stays empty unless a case is about it, because in output names it comes before the
// image inputs and would hide them.
Task task_with(nlohmann::json input, std::string file_path = "")
{
    Task task;
    task.id = "task-1";
    task.product_type = "local.p";
    task.input = std::move(input);
    task.file_path = std::move(file_path);
    return task;
}

// Repeating whole texts makes byte lengths easy to work out: 100 copies of a three-byte character
// are 300 bytes.
std::string repeated(std::string_view text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

OutputPolicy template_policy(std::string text)
{
    OutputPolicy policy;
    policy.file_name_template = std::move(text);
    return policy;
}

} // namespace

TEST(ArtifactNaming, output_names_follow_base_position_and_extension)
{
    struct Case {
        std::string name;
        Task task;
        std::optional<OutputPolicy> policy;
        std::uint64_t position;
        std::string extension;
        std::string expected;
    };
    // The base is picked in this order: custom_base_name, the policy's template, the stem of the
    // file path or an input image, then output. Position 0 adds no suffix and later ones add _n.
    // For the long label, a plus 82 three-byte characters is 247 bytes and _2.png makes 253; one
    // more character would reach 256, above the 255 bytes that common file systems allow for a
    // name.
    std::vector<Case> const cases {
        {"custom base with slashes", task_with({{"custom_base_name", " A/B "}}), std::nullopt, 0, "png", "A_B.png"},
        {"later position", task_with({{"custom_base_name", "A/B"}}), std::nullopt, 2, "png", "A_B_2.png"},
        {"custom base beats the template", task_with({{"custom_base_name", "x"}}), template_policy("{baseName}-w"), 0, "png", "x.png"},
        {"template over the file path stem", task_with({}, "/x/shoe.jpg"), template_policy("{baseName}-white"), 0, "png", "shoe-white.png"},
        {"template without placeholder", task_with({}, "/x/shoe.jpg"), template_policy("fixed"), 1, "jpg", "fixed_1.jpg"},
        {"blank template is ignored", task_with({}, "/x/shoe.jpg"), template_policy("  "), 0, "png", "shoe.png"},
        {"blank custom base counts as absent", task_with({{"custom_base_name", "   "}, {"image", "/a/bag.webp"}}), std::nullopt, 0, "webp",
            "bag.webp"},
        {"product image before image", task_with({{"image", "/a/i.png"}, {"product_image", "/a/p.png"}}), std::nullopt, 0, "png", "p.png"},
        {"file path first", task_with({{"image", "/a/i.png"}}, "/b/f.png"), std::nullopt, 0, "png", "f.png"},
        {"non-text inputs are skipped", task_with({{"product_image", 3}, {"source_image", "/s/src.tar.gz"}}), std::nullopt, 0, "png",
            "src.tar.png"},
        {"nothing gives output", task_with({}), std::nullopt, 0, "png", "output.png"},
        {"backslashes too", task_with({{"custom_base_name", "a\\b"}}), std::nullopt, 0, "PNG", "a_b.PNG"},
        {"a parent step stays inside the folder", task_with({{"custom_base_name", "../x"}}), std::nullopt, 0, "png", ".._x.png"},
        {"a NUL byte", task_with({{"custom_base_name", std::string("a\0b", 3)}}), std::nullopt, 0, "png", "a_b.png"},
        {"a bare parent step falls back to the stem", task_with({{"custom_base_name", ".."}, {"image", "/a/bag.png"}}), std::nullopt, 0,
            "png", "bag.png"},
        {"a 301-byte label is cut at a character boundary", task_with({{"custom_base_name", "a" + repeated("详", 100)}}), std::nullopt, 2,
            "png", "a" + repeated("详", 82) + "_2.png"},
    };
    for (auto const& [name, task, policy, position, extension, expected] : cases)
        EXPECT_EQ(build_output_stem(task, policy, position, extension), expected) << name;
}

TEST(ArtifactNaming, stems_and_input_extensions)
{
    EXPECT_EQ(file_stem_from_path(" /x/shoe.jpg "), "shoe");
    // A leading dot belongs to the stem, so .hidden is not read as an empty stem with an
    // extension.
    EXPECT_EQ(file_stem_from_path("/x/.hidden"), ".hidden");
    EXPECT_EQ(file_stem_from_path("/x/dir/"), "dir");
    // Inputs that leave no usable name give nullopt: blanks, a parent step, and a stem made of a
    // single space.
    EXPECT_EQ(file_stem_from_path("   "), std::nullopt);
    EXPECT_EQ(file_stem_from_path("/x/.."), std::nullopt);
    EXPECT_EQ(file_stem_from_path("/x/ .png"), std::nullopt);

    // The input's extension is lower-cased, unlike one read from a URL below, which keeps its
    // case.
    EXPECT_EQ(extension_from_input_image(task_with({{"image", "/a/B.JPG"}})), "jpg");
    EXPECT_EQ(extension_from_input_image(task_with({{"image", "/a/noext"}})), std::nullopt);
    EXPECT_EQ(extension_from_input_image(task_with({{"image", 5}})), std::nullopt);
}

TEST(ArtifactNaming, extensions_from_content_type_then_url)
{
    struct Case {
        nlohmann::json artifact;
        std::string url;
        std::string expected;
    };
    for (auto const& [artifact, url, expected] : {
             // A known content type beats the URL's extension. IMAGE/PNG is not matched because
             // the comparison respects case, so the URL supplies PNG. The query is cut off before
             // the search for an extension, so the b.c in ?x=a/b.c does not count, and a URL
             // without an extension falls back to png.
             Case {{{"contentType", "image/jpeg"}}, "https://h/x.png", "jpg"},
             Case {{{"contentType", "video/quicktime"}}, "https://h/x", "mov"},
             Case {{{"contentType", "image/webp"}}, "https://h/x", "webp"},
             Case {{{"contentType", "IMAGE/PNG"}}, "https://h/result.PNG?sig=1", "PNG"},
             Case {nlohmann::json::object(), "https://h/.mp4", "mp4"},
             Case {nlohmann::json::object(), "https://h/download", "png"},
             Case {nlohmann::json::object(), "https://h/clip.WEBM?x=a/b.c", "WEBM"},
             Case {nlohmann::json::object(), "https://h/.webm", "webm"},
             Case {nlohmann::json::object(), "https://h/a.jpeg?x=1", "jpeg"},
         }) {
        EXPECT_EQ(extension_from_url_or_artifact(artifact, url), expected) << url;
    }
}

TEST(ArtifactNaming, non_conflicting_paths_number_the_stem)
{
    TempDir folder;
    EXPECT_EQ(resolve_non_conflicting_path(folder.path(), "a.png"), folder / "a.png");
    write_file(folder / "a.png", "");
    write_file(folder / "a_1.png", "");
    // Numbers are tried upwards from 1: a.png and a_1.png exist, so a_2.png is the first free
    // name.
    EXPECT_EQ(resolve_non_conflicting_path(folder.path(), "a.png"), folder / "a_2.png");
    // A number already in the name is part of the stem and is not counted on, so a_1.png leads to
    // a_1_1.png.
    EXPECT_EQ(resolve_non_conflicting_path(folder.path(), "a_1.png"), folder / "a_1_1.png");
    write_file(folder / "plain", "");
    EXPECT_EQ(resolve_non_conflicting_path(folder.path(), "plain"), folder / "plain_1");
    // A name whose only dot comes first has no extension, so the number goes at the end; a blank
    // stem, as in the next check, is replaced by output.
    EXPECT_EQ(numbered_file_name(".png", 3), ".png_3");
    EXPECT_EQ(numbered_file_name(" .png", 3), "output_3.png");
}

TEST(ArtifactNaming, primary_file_path_prefers_product_inputs)
{
    // Values are trimmed, and blank or non-text ones are skipped. model_display_image comes before
    // the task's file path, which in turn comes before image.
    EXPECT_EQ(materialize_primary_file_path(task_with({{"image", " /i.png "}, {"source_image", "  "}})), "/i.png");
    EXPECT_EQ(materialize_primary_file_path(task_with({{"image", "/i.png"}}, " /f.png")), "/f.png");
    EXPECT_EQ(materialize_primary_file_path(task_with({{"image", "/i.png"}, {"model_display_image", "/m.png"}}, "/f.png")), "/m.png");
    EXPECT_EQ(materialize_primary_file_path(task_with({{"image", 1}})), std::nullopt);
}
