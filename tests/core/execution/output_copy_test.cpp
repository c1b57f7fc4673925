/*
 * Checks how files reported by ComfyUI are found, named and copied into the folder a task asks
 * for, and how reported images become asset records with roles. The copy tests place files under
 * the data or runtime folder, describe them with output() and hand the descriptions to copy(); no
 * server takes part. The role test at the end works on descriptions alone and touches no files.
 */
#include "core/execution/output_assets.h"
#include "core/execution/output_copy.h"
#include "core/execution/output_source.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/execution/executor_texts.h"
#include "core/execution/local_catalog.h"
#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "products/catalog_test_support.h"
#include "support/temp_dir.h"

using namespace velmora;
using namespace velmora::testing::executor;
using infra::comfyui::WorkflowOutputImage;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

namespace {

class OutputCopyTest : public ::testing::Test {
protected:
    OutputCopyTest()
    {
        auto const pixels = core::image::from_pixels(std::vector<std::uint8_t>(2 * 2 * 3, 7), 2, 2, 3).value();
        // The path serves to choose the PNG encoding; the encoded bytes stay in memory until a
        // test writes them where it needs them.
        m_png = core::image_save::encode_for_path(pixels, "x.png").value();
    }

    // Builds the task in memory without storing it. The fixed id appears in the expected error
    // texts.
    core::Task task_with(nlohmann::json input)
    {
        core::Task task;
        task.id = "task-9";
        task.product_type = std::string(kLocalProductType);
        task.input = std::move(input);
        return task;
    }

    core::AppResult<std::vector<std::filesystem::path>> copy(core::Task const& task, std::vector<WorkflowOutputImage> const& images)
    {
        return core::executor::copy_outputs_to_requested_directory(m_config, m_catalog, task, images);
    }

    // The catalog is written and loaded through m_config, whose folders lie under m_root, so these
    // three members must keep this order.
    TempDir m_root;
    infra::config::AppConfig m_config = config_under(m_root.path());
    products::ProductManager m_catalog = install_local_catalog(m_config, {}, R"({"prompt":{}})");
    std::filesystem::path m_out = m_root / "out";
    std::string m_png;
};

WorkflowOutputImage output(std::string filename, std::string subfolder = "", std::string type = "output")
{
    return {.node_id = "9", .filename = std::move(filename), .subfolder = std::move(subfolder), .type = std::move(type)};
}

} // namespace

TEST_F(OutputCopyTest, png_results_are_copied_byte_for_byte_after_existing_names)
{
    // Decoding and encoding the image again would drop the added tail, so finding it in the copy
    // proves that the bytes were taken over unchanged.
    write_file(m_root / "data/output/sub/r.png", m_png + "trailing bytes keep identity");
    // With shoe.png and shoe_1.png taken, the name search moves on to shoe_2.png and leaves the
    // older files as they are.
    write_file(m_out / "shoe.png", "older");
    write_file(m_out / "shoe_1.png", "older");
    auto saved = copy(task_with({{"image", "/in/shoe.png"}, {"output_dir", m_out.string()}}), {output("r.png", "sub")});
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->front(), std::filesystem::canonical(m_out / "shoe_2.png"));
    EXPECT_EQ(read_file(m_out / "shoe_2.png"), m_png + "trailing bytes keep identity");
    EXPECT_EQ(read_file(m_out / "shoe.png"), "older");
}

TEST_F(OutputCopyTest, missing_outputs_are_skipped_with_a_warning_and_keep_positions)
{
    // Has to exist before the copy runs, so that the warning is captured.
    velmora::testing::catalog::LogCapture log(core::executor::kTargetExecutor);
    write_file(m_root / "data/output/present.png", m_png);
    auto saved
        = copy(task_with({{"custom_base_name", "r"}, {"output_dir", m_out.string()}}), {output("absent.png", "s"), output("present.png")});
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    // The second image keeps its position, 1, although the first was skipped, so it is saved as
    // r_1.png and not as r.png.
    EXPECT_EQ(*saved, (std::vector {std::filesystem::canonical(m_out / "r_1.png")}));
    EXPECT_EQ(log.messages_containing("skip copy"),
        (std::vector<std::string> {"skip copy: output file not found (filename=absent.png, subfolder=s, storage_type=output)"}));

    // A skipped file is a mere warning as long as another one is found; with none left the copy
    // fails.
    auto none = copy(task_with({{"output_dir", m_out.string()}}), {output("absent.png")});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "no ComfyUI output file found for task task-9");
}

TEST_F(OutputCopyTest, sources_are_searched_in_root_order_and_by_last_component)
{
    struct Case {
        std::string name;
        std::filesystem::path placed;
        WorkflowOutputImage image;
    };
    // Each file is placed under a single root, so a case passes just when that root is searched.
    // In the last two the reported folder "nowhere" does not exist and the lookup falls back to
    // the bare file name: d.png is found within subfolder s, e.png directly in output, without the
    // subfolder.
    std::vector<Case> const cases {
        {"data root", "data/output/a.png", output("a.png")},
        {"runtime comfyui folder", "runtime/comfyui/temp/s/b.png", output("b.png", "s", "temp")},
        {"runtime root", "runtime/output/c.png", output("c.png")},
        {"last component of a missing folder", "data/output/s/d.png", output("nowhere/d.png", "s")},
        {"last component without subfolder", "data/output/e.png", output("nowhere/e.png", "s")},
    };
    for (auto const& [name, placed, image] : cases) {
        write_file(m_root / placed, "x");
        auto const found = core::executor::find_output_file(m_config, image);
        ASSERT_TRUE(found.has_value()) << name;
        EXPECT_EQ(*found, m_root / placed) << name;
    }
    // Only ComfyUI's own storage types name a folder.
    write_file(m_root / "data/cache/f.json", "x");
    // f.json does exist in data/cache, and both "cache" and "output/../cache" would lead to it, so
    // a miss means that the type itself was refused.
    for (auto const* type : {"", "cache", "output/../cache"})
        EXPECT_FALSE(core::executor::find_output_file(m_config, output("f.json", "", type)).has_value()) << type;
}

// Six threads save the same source under the same base name at once. Picking a free name and
// taking it must act as one step, or two writers could settle on the same file.
TEST_F(OutputCopyTest, concurrent_copies_into_one_folder_never_share_a_name)
{
    constexpr int kWriters = 6;
    write_file(m_root / "data/output/r.png", m_png);
    std::vector<std::thread> writers;
    // Sized in advance so that each thread writes to its own slot; the vector does not grow and
    // needs no lock.
    std::vector<core::AppResult<std::vector<std::filesystem::path>>> results(kWriters);
    auto const task = task_with({{"custom_base_name", "same"}, {"output_dir", m_out.string()}});
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] { results[i] = copy(task, {output("r.png")}); });
    // All writers must be joined before the results are read.
    for (auto& writer : writers)
        writer.join();
    std::set<std::filesystem::path> names;
    for (auto const& result : results) {
        ASSERT_TRUE(result.has_value()) << result.error().message;
        names.insert(result->front());
    }
    // The set drops duplicates, so a size of 6 means six different names, running from same.png to
    // same_5.png.
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters));
    EXPECT_TRUE(names.contains(std::filesystem::canonical(m_out / "same.png")));
    EXPECT_TRUE(names.contains(std::filesystem::canonical(m_out / "same_5.png")));
}

TEST_F(OutputCopyTest, folder_modes_need_an_input_image_parent)
{
    // A missing image, a bare root path and a non-string value all count as having no parent
    // folder. std::filesystem gives "/" as its own parent, so the root needs more than a test for
    // an empty parent. No r.png is placed here, yet the error names the mode, so the folder is
    // settled before the sources are looked up.
    for (auto const& input : {nlohmann::json {{"output_dir", "0"}}, nlohmann::json {{"output_dir", "1"}, {"image", "/"}},
             nlohmann::json {{"output_dir", "0"}, {"image", 7}}}) {
        auto saved = copy(task_with(input), {output("r.png")});
        ASSERT_FALSE(saved.has_value()) << input.dump();
        EXPECT_EQ(saved.error().message, "output_dir mode requires input.image parent directory") << input.dump();
    }
    // A regular file where a parent folder should be makes the creation fail whatever rights the
    // test runs with.
    write_file(m_root / "blocker", "");
    auto blocked = copy(task_with({{"output_dir", (m_root / "blocker/sub").string()}}), {output("r.png")});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().message.starts_with("failed to create output directory " + (m_root / "blocker/sub").string() + ": "))
        << blocked.error().message;
}

TEST_F(OutputCopyTest, undecodable_outputs_fail_the_copy)
{
    write_file(m_root / "data/output/r.png", "not a png");
    // Asking for jpg forces the PNG-named file to be decoded, which the byte-for-byte copy of a
    // PNG result does not need.
    auto saved = copy(task_with({{"output_dir", m_out.string()}, {"target_format", "jpg"}}), {output("r.png")});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message.starts_with("failed to decode ComfyUI output " + (m_root / "data/output/r.png").string() + ": "))
        << saved.error().message;
}

TEST(OutputAssets, output_mapping_selects_and_names_roles)
{
    std::vector<WorkflowOutputImage> const images {
        {.node_id = "9", .filename = "a.png", .type = "output", .image_index = 0},
        {.node_id = "9", .filename = "b.png", .type = "output", .image_index = 1},
        {.node_id = "12", .filename = "c.png", .type = "output", .image_index = 0},
    };
    using products::WorkflowOutputMapping;
    // An index narrows the selector to one image of its node; a role replaces the default one.
    auto selector
        = [](std::string node, std::optional<std::uint64_t> index = std::nullopt, std::optional<std::string> role = std::nullopt) {
              return products::WorkflowOutputSelector {std::move(node), index, std::move(role)};
          };
    struct Case {
        std::string name;
        WorkflowOutputMapping mapping;
        std::vector<std::pair<std::string, std::string>> expected; // file name, role
    };
    // If no selected image holds the role "primary", the first one receives it. That overwrites
    // "hero" on a.png in the fourth case, but not on c.png in the fifth, where a.png is already
    // primary. An image chosen by one selector is not taken again by a later one, and a mapping
    // that matches nothing gives the same result as no mapping.
    std::vector<Case> const cases {
        {"no mapping", {}, {{"a.png", "primary"}, {"b.png", "additional"}, {"c.png", "additional"}}},
        {"primary and additional", {selector("12"), {selector("9", 1, "detail")}}, {{"c.png", "primary"}, {"b.png", "detail"}}},
        {"missing primary promotes the first", {selector("77"), {selector("12")}}, {{"c.png", "primary"}}},
        {"images are taken once; the first becomes primary", {selector("9", 0, "hero"), {selector("9"), selector("9")}},
            {{"a.png", "primary"}, {"b.png", "additional"}}},
        {"a custom role stays beside a primary", {selector("12", std::nullopt, "hero"), {selector("9", 0, "primary")}},
            {{"c.png", "hero"}, {"a.png", "primary"}}},
        {"nothing matches falls back", {std::nullopt, {selector("5")}},
            {{"a.png", "primary"}, {"b.png", "additional"}, {"c.png", "additional"}}},
    };
    for (auto const& [name, mapping, expected] : cases) {
        // The base URL ends in a slash, and the check below expects a single one before "view".
        auto const assets = core::executor::build_output_assets("http://h/", images, mapping);
        // The sizes must agree before the loop, which uses the asset's index to read from
        // expected.
        ASSERT_EQ(assets.size(), expected.size()) << name;
        for (size_t i = 0; i < assets.size(); ++i) {
            EXPECT_EQ(assets[i]["filename"], expected[i].first) << name;
            EXPECT_EQ(assets[i]["role"], expected[i].second) << name;
            EXPECT_TRUE(assets[i]["url"].get<std::string>().starts_with("http://h/view?filename=")) << name;
        }
    }
    EXPECT_TRUE(core::executor::build_output_assets("http://h", {}, {}).empty());
}
