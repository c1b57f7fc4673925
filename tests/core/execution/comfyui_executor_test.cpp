/*
 * Runs the ComfyUI executor from stored task to saved files against a fake server, checking the
 * output JSON, the task's stored state and what is left in the server's folders. The fixture
 * builds a temporary folder tree, the fake, a configuration and a database. Its run() helper
 * stores a task, installs a one-product catalog with the given workflow and executes it. Each run
 * replaces m_task, so a test reads back the latest run. Node classes with a Fake prefix in a
 * workflow steer the fake server towards an error or a chosen report.
 */
#include "core/execution/comfyui_executor.h"

#include <gtest/gtest.h>

#include "core/execution/local_catalog.h"
#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "infra/db/database.h"
#include "products/catalog_test_support.h"
#include "support/comfyui_fake.h"
#include "support/temp_dir.h"

using namespace velmora;
using namespace velmora::testing::executor;
using core::TaskStatus;
using velmora::testing::ComfyUiFake;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

namespace {

// The installed workflow: loads the uploaded image and saves `count` results.
std::string const kWorkflow = nlohmann::json {{"prompt",
                                                  {{"1", {{"class_type", "LoadImage"}, {"inputs", {{"image", "{{image}}"}}}}},
                                                      {"9",
                                                          {{"class_type", "SaveImage"},
                                                              {"inputs",
                                                                  {{"filename_prefix", "{{output_prefix}}"}, {"batch_size", "{{count}}"},
                                                                      {"images", {"1", 0}}}}}}}}}
                                  .dump();

class ComfyUiExecutorTest : public ::testing::Test {
protected:
    ComfyUiExecutorTest()
    {
        // Polling every 30 ms keeps the runs short, while the 10 s limit bounds a run whose result
        // does not arrive.
        m_config.comfyui_poll_interval_ms = 30;
        m_config.comfyui_timeout_ms = 10000;
        std::filesystem::create_directories(m_png_input.parent_path());
        // A 4x3 RGB raster takes 4 * 3 * 3 = 36 bytes, all 90. The fake's results are 8 pixels
        // wide, so a width check tells a result from this input.
        auto const input = core::image::from_pixels(std::vector<std::uint8_t>(4 * 3 * 3, 90), 4, 3, 3).value();
        EXPECT_TRUE(core::image_save::save_dynamic_image_to_path(input, m_png_input).has_value());
        EXPECT_TRUE(core::image_save::save_dynamic_image_to_path(input, m_jpeg_input).has_value());
    }

    // Stores the task before it is run, because progress goes through m_tasks and reload() reads
    // the same database.
    core::Task add_task(nlohmann::json input)
    {
        auto task = core::Task::create({.product_type = std::string(kLocalProductType), .input = std::move(input)}).value();
        EXPECT_TRUE(m_tasks.repository().insert_task(task).has_value());
        return task;
    }

    // Both value() calls throw when they hold nothing, so a failed lookup or an unknown id ends
    // the test instead of yielding an empty task.
    core::Task reload(std::string const& id) { return m_tasks.get_task(id).value().value(); }

    // Installs the catalog anew on each call, so one test can run several workflows in turn.
    // Errors from creating the executor and from executing come back the same way, and a test can
    // compare the message without caring about the stage.
    core::AppResult<core::executor::ExecutionOutcome> run(
        nlohmann::json const& input, LocalCatalogSpec const& spec = {}, std::string const& workflow = kWorkflow)
    {
        // Kept in the fixture so that a test can reload the task, or quote its id in an expected
        // message, even after a failed run.
        m_task = add_task(input);
        auto executor = core::executor::ComfyUiExecutor::create(m_config, install_local_catalog(m_config, spec, workflow));
        if (!executor)
            return std::unexpected(executor.error());
        return executor->execute(m_tasks, m_task);
    }

    // The files a run left in the server's folders; the fake's own start log
    // is not one.
    std::vector<std::filesystem::path> files_under(std::filesystem::path const& folder) const
    {
        std::vector<std::filesystem::path> files;
        // The directory iterator throws for a missing folder, so a folder that does not exist
        // counts as empty.
        if (std::filesystem::exists(folder)) {
            for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file() && entry.path().filename() != "fake-starts.log")
                    files.push_back(entry.path());
            }
        }
        return files;
    }

    // The order of these members matters: the fake and the inputs take their paths from m_root,
    // the configuration takes the fake's address, and the task service is built on the database.
    // Destruction runs in reverse, so the temporary folder outlives everything placed in it.
    TempDir m_root;
    ComfyUiFake m_fake {m_root / "runtime/comfyui"};
    // The base URL gets a trailing slash here, while the asset URL expected in the first test has
    // a single slash before "view", so the executor has to join the two without doubling it.
    infra::config::AppConfig m_config = config_under(m_root.path(), m_fake.base_url() + "/");
    infra::db::Database m_database = infra::db::Database::open(m_root / "app.db").value();
    core::TaskService m_tasks {infra::db::TaskRepository(m_database)};
    std::filesystem::path m_png_input = m_root / "workspace/in/shoe.png";
    // The upper-case extension stays on the input itself, but a new file named after it gets a
    // lower-case one: bag.JPG leads to bag_1.jpg.
    std::filesystem::path m_jpeg_input = m_root / "workspace/in/bag.JPG";
    core::Task m_task;
};

} // namespace

TEST_F(ComfyUiExecutorTest, saves_results_under_result_names_and_cleans_comfyui_up)
{
    auto const out = m_root / "workspace/out";
    auto outcome = run({{"image", m_png_input.string()}, {"output_dir", out.string()}, {"count", 2}});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    ASSERT_EQ(outcome->kind, core::executor::ExecutionOutcome::Kind::Completed);

    auto const& output = outcome->output;
    // canonical() throws if the file does not exist, so these two lines already require both
    // results on disk. It also resolves links in the temporary path, as the reported paths do.
    auto const first = std::filesystem::canonical(out / "shoe.png").string();
    auto const second = std::filesystem::canonical(out / "shoe_1.png").string();
    EXPECT_EQ(output["savedPaths"], (nlohmann::json {first, second}));
    EXPECT_EQ(output["primaryPath"], first);
    EXPECT_EQ(output["assetCount"], 2);
    ASSERT_EQ(output["assets"].size(), 2u);
    EXPECT_EQ(output["assets"][0]["role"], "primary");
    EXPECT_EQ(output["assets"][1]["role"], "additional");
    EXPECT_EQ(output["primaryAsset"], output["assets"][0]);
    auto const& asset = output["assets"][1];
    EXPECT_EQ(asset["node"], "9");
    EXPECT_EQ(asset["imageIndex"], 1);
    EXPECT_EQ(asset["storageType"], "output");
    // The dots of the product type turn into folders: local.white.background gives
    // velmora/local/white/background. In the URL's query the same slashes appear as %2F.
    EXPECT_EQ(asset["subfolder"], "velmora/local/white/background");
    EXPECT_EQ(asset["url"],
        m_fake.base_url() + "/view?filename=" + asset["filename"].get<std::string>()
            + "&subfolder=velmora%2Flocal%2Fwhite%2Fbackground&type=output");

    // Width and colour both differ from the 4-pixel-wide grey input, so the saved file is the
    // server's result and not a copy of the upload.
    auto const saved = core::image::decode_file(out / "shoe_1.png").value();
    EXPECT_EQ(saved.width(), 8);
    EXPECT_EQ(core::image::to_pixels(saved.extract_area(0, 0, 1, 1)).value(), (std::vector<std::uint8_t> {40, 120, 200}));

    // The prompt as the server received it shows the placeholders replaced, with the image given
    // by its uploaded name instead of its local path.
    auto const graph = m_fake.last_prompt();
    EXPECT_EQ(graph["1"]["inputs"]["image"], "shoe.png");
    // The task id follows the last slash, so it becomes part of the file name and not of the
    // subfolder.
    EXPECT_EQ(graph["9"]["inputs"]["filename_prefix"], "velmora/local/white/background/" + m_task.id);

    // Neither the uploaded input nor the results may remain. The streamed message is evaluated
    // just when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(files_under(m_fake.base_directory()).empty()) << files_under(m_fake.base_directory()).front();
    // A package without custom nodes needs no node catalogue.
    EXPECT_TRUE(m_fake.requests_to("/object_info").empty());
    auto const stored = reload(m_task.id);
    // The executor leaves the final state to its caller: after a completed run the stored task is
    // still Running, at 0.95.
    EXPECT_EQ(stored.status, TaskStatus::Running);
    EXPECT_FLOAT_EQ(stored.progress.value(), 0.95F);
}

// Mode 1 writes the first result over the input and puts the second next to it under a numbered
// name. The spaces around the 1 show that the mode is trimmed before it is compared.
TEST_F(ComfyUiExecutorTest, mode_one_replaces_the_input_and_saves_the_rest_beside_it)
{
    auto outcome = run({{"image", m_jpeg_input.string()}, {"output_dir", " 1 "}, {"count", 2}});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    auto const beside = m_jpeg_input.parent_path() / "bag_1.jpg";
    EXPECT_EQ(outcome->output["savedPaths"],
        (nlohmann::json {std::filesystem::canonical(m_jpeg_input).string(), std::filesystem::canonical(beside).string()}));
    for (auto const& file : {m_jpeg_input, beside}) {
        // FF D8 FF opens a JPEG file, so both results were encoded to match the input's type.
        // Width 8 proves that the 4-pixel-wide input was really replaced.
        EXPECT_TRUE(read_file(file).starts_with("\xFF\xD8\xFF")) << file;
        EXPECT_EQ(core::image::decode_file(file).value().width(), 8) << file;
    }
}

TEST_F(ComfyUiExecutorTest, target_format_and_folder_modes_pick_name_and_encoding)
{
    struct Case {
        std::string name;
        nlohmann::json extra;
        std::string expected_file;
        std::string magic;
    };
    // Mode 0 saves beside the input without replacing it. As shoe.png is taken by the input, an
    // unknown format leads to shoe_1.png, while "WEBP " is trimmed and lower-cased and finds
    // shoe.webp free. The slash in a custom base name becomes an underscore, so x/y gives x_y.png
    // and no folder.
    std::vector<Case> const cases {
        {"target format wins", {{"target_format", "WEBP "}, {"output_dir", "0"}}, "shoe.webp", "RIFF"},
        {"unknown target format is ignored; the input keeps its name", {{"target_format", "gif"}, {"output_dir", "0"}}, "shoe_1.png",
            "\x89PNG"},
        {"custom base name", {{"custom_base_name", "x/y"}, {"output_dir", "0"}}, "x_y.png", "\x89PNG"},
    };
    for (auto const& [name, extra, expected_file, magic] : cases) {
        auto input = extra;
        input["image"] = m_png_input.string();
        input["count"] = 1;
        auto outcome = run(input);
        ASSERT_TRUE(outcome.has_value()) << name << ": " << outcome.error().message;
        auto const file = m_png_input.parent_path() / expected_file;
        EXPECT_EQ(outcome->output["primaryPath"], std::filesystem::canonical(file).string()) << name;
        EXPECT_TRUE(read_file(file).starts_with(magic)) << name;
        // Brings the folder back to the two inputs, so the expected names do not depend on the
        // order of the cases.
        std::filesystem::remove(file);
    }
}

// A blank output_dir counts as none. The asset is still reported, but savedPaths is an empty array
// and primaryPath is null.
TEST_F(ComfyUiExecutorTest, without_output_dir_nothing_is_saved_but_comfyui_is_cleaned)
{
    auto outcome = run({{"image", m_png_input.string()}, {"count", 1}, {"output_dir", "  "}});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(outcome->output["savedPaths"], nlohmann::json::array());
    EXPECT_TRUE(outcome->output["primaryPath"].is_null());
    EXPECT_EQ(outcome->output["assetCount"], 1);
    EXPECT_TRUE(files_under(m_fake.base_directory()).empty());
}

// The expected status shows how far a run got. The input checks fail before the task is marked as
// started and leave it Pending; the node check and the execution come later and leave it Running.
// In neither case does the executor store a failed state itself.
TEST_F(ComfyUiExecutorTest, failures_end_the_run_with_their_texts)
{
    // Beta is required twice and FakeInstalledNode is a class the fake does offer, so the message
    // has to list each missing class once and in sorted order: Alpha, Beta.
    auto const custom_nodes = R"([{"id":"n1","sources":[],"nodeClasses":["Beta","Alpha"]},)"
                              R"({"id":"n2","sources":[],"nodeClasses":["Beta","FakeInstalledNode"]}])";
    // The exception text has a leading space and a trailing newline; the expected message ends in
    // a plain "boom", so the text is trimmed on the way.
    auto const failing_workflow
        = nlohmann::json {{"prompt", {{"3", {{"class_type", "FakeExecutionError"}, {"inputs", {{"exception_message", " boom\n"}}}}}}}}
              .dump();
    struct Case {
        std::string name;
        nlohmann::json input;
        LocalCatalogSpec spec;
        std::string workflow;
        std::string expected;
        TaskStatus expected_status;
    };
    std::vector<Case> const cases {
        {"no image", {{"image", 3}}, {}, kWorkflow, "task input.image is missing", TaskStatus::Pending},
        {"missing image file", {{"image", "/nowhere/x.png"}}, {}, kWorkflow, "input image does not exist: /nowhere/x.png",
            TaskStatus::Pending},
        {"missing node classes", {{"image", m_png_input.string()}}, {.custom_nodes = custom_nodes}, kWorkflow,
            "ComfyUI 未加载所需自定义节点: Alpha, Beta。请重新执行该产品的「本地准备」，并查看 runtime 日志 comfyui.stderr.log "
            "中的导入错误。",
            TaskStatus::Running},
        {"execution error", {{"image", m_png_input.string()}}, {}, failing_workflow, "ComfyUI 执行失败（节点 3 FakeExecutionError）: boom",
            TaskStatus::Running},
    };
    for (auto const& [name, input, spec, workflow, expected, expected_status] : cases) {
        auto outcome = run(input, spec, workflow);
        ASSERT_FALSE(outcome.has_value()) << name;
        EXPECT_EQ(outcome.error().message, expected) << name;
        EXPECT_EQ(reload(m_task.id).status, expected_status) << name;
    }
}

TEST_F(ComfyUiExecutorTest, loaded_custom_node_classes_pass_the_check)
{
    auto outcome = run({{"image", m_png_input.string()}, {"count", 1}},
        {.custom_nodes = R"([{"id":"n","sources":[],"nodeClasses":["FakeInstalledNode","SaveImage"]}])"});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    // Exactly one catalogue request shows that the check took place and was not repeated within
    // the run.
    EXPECT_EQ(m_fake.requests_to("/object_info").size(), 1u);
}

TEST_F(ComfyUiExecutorTest, an_unreachable_comfyui_fails_after_the_start_mark)
{
    // Must be changed before run(), which creates the executor from m_config.
    m_config.comfyui_base_url = velmora::testing::catalog::refusing_base_url();
    auto outcome = run({{"image", m_png_input.string()}});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().message.starts_with("failed to connect ComfyUI: ")) << outcome.error().message;
    auto const stored = reload(m_task.id);
    // The start mark, Running at 0.1, is stored before the server is contacted, so it remains when
    // the connection fails.
    EXPECT_EQ(stored.status, TaskStatus::Running);
    EXPECT_FLOAT_EQ(stored.progress.value(), 0.1F);
}

// File name, subfolder and type come from the server's reply, so the cases point each of them in
// turn at a file outside its folders. The copy has to find nothing, and the clean-up must leave
// that file alone.
TEST_F(ComfyUiExecutorTest, reported_files_outside_comfyui_folders_are_never_touched)
{
    // Lies three levels above runtime/comfyui/output, so "../../../secret.png" resolved from there
    // would reach it, as would the type "../.." resolved from runtime/comfyui.
    auto const outside = m_root / "secret.png";
    write_file(outside, "keep me");
    struct Case {
        std::string name;
        nlohmann::json reported;
    };
    std::vector<Case> const cases {
        {"missing file", {{"filename", "gone.png"}, {"subfolder", ""}, {"type", "output"}}},
        {"parent subfolder", {{"filename", "secret.png"}, {"subfolder", "../../.."}, {"type", "output"}}},
        {"absolute name", {{"filename", outside.string()}, {"subfolder", ""}, {"type", "output"}}},
        {"parent type", {{"filename", "secret.png"}, {"subfolder", ""}, {"type", "../.."}}},
        {"parent file name", {{"filename", "../../../secret.png"}, {"subfolder", ""}, {"type", "output"}}},
    };
    for (auto const& [name, reported] : cases) {
        // The case's JSON becomes the node's inputs, from which the fake takes the image it
        // reports.
        auto const workflow = nlohmann::json {{"prompt", {{"4", {{"class_type", "FakeReportedImage"}, {"inputs", reported}}}}}}.dump();
        auto outcome = run({{"image", m_png_input.string()}, {"output_dir", "0"}}, {}, workflow);
        ASSERT_FALSE(outcome.has_value()) << name;
        EXPECT_EQ(outcome.error().message, "no ComfyUI output file found for task " + m_task.id) << name;

        // Without a copy the clean-up still runs; it must not follow the name either.
        auto kept = run({{"image", m_png_input.string()}}, {}, workflow);
        ASSERT_TRUE(kept.has_value()) << name << ": " << kept.error().message;
        EXPECT_EQ(read_file(outside), "keep me") << name;
    }
    // These are the two input images: the mode 0 runs added nothing beside them.
    EXPECT_EQ(files_under(m_png_input.parent_path()).size(), 2u);
}
