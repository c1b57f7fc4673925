/*
 * Checks how core::executor::build_prompt turns an installed workflow document into the graph for
 * one task. The fixture writes a catalog under a temporary folder, wraps the prompt in a workflow
 * document, and passes the catalog, config, task and uploaded image name to the renderer. Tests
 * then compare the whole returned graph, single values in it, or the exact error text. The file
 * system is the shared state: a catalog must be installed before each build, and later changes to
 * its workflow file show up in the next build.
 */
#include "core/execution/workflow_renderer.h"

#include <gtest/gtest.h>

#include "core/execution/local_catalog.h"
#include "support/temp_dir.h"

using namespace velmora;
using namespace velmora::testing::executor;
using velmora::testing::TempDir;

namespace {

// The fixed id "task-1" is part of several expected values below, such as the output prefix, so
// changing it here breaks those cases.
core::Task task_with(nlohmann::json input, std::string product_type = std::string(kLocalProductType))
{
    core::Task task;
    task.id = "task-1";
    task.product_type = std::move(product_type);
    task.input = std::move(input);
    return task;
}

class WorkflowRendererTest : public ::testing::Test {
protected:
    core::AppResult<nlohmann::json> render(nlohmann::json const& prompt, std::string const& replacements, nlohmann::json const& input,
        std::string_view uploaded = "sub/up.png")
    {
        // The replacements are spliced in as raw JSON text, so "{}" becomes ,"replacements":{} and
        // each caller must pass valid JSON. The "extra" key sits beside the prompt; tests that
        // compare the whole graph show that it does not reach the result.
        auto catalog = install_local_catalog(
            m_config, {.workflow_extra = ",\"replacements\":" + replacements}, nlohmann::json {{"prompt", prompt}, {"extra", 1}}.dump());
        return core::executor::build_prompt(catalog, m_config, task_with(input), uploaded);
    }

    // Declared before the config, which is built from its path; members are initialised in this
    // order.
    TempDir m_root;
    infra::config::AppConfig m_config = config_under(m_root.path());
};

} // namespace

TEST_F(WorkflowRendererTest, fills_placeholders_from_input_package_and_fixed_keys)
{
    struct Case {
        std::string name;
        nlohmann::json value;
        std::string replacements;
        nlohmann::json input;
        nlohmann::json expected;
    };
    // Each row gives the name, prompt value, package replacements, task input and expected value.
    // Together the rows fix the precedence: task_id comes before a package entry of that name, a
    // package value comes before the input (20 wins over 30), and a package entry that is just its
    // own placeholder gives way to the input.
    std::vector<Case> const cases {
        {"input number keeps its type", "{{seed}}", "{}", {{"seed", 42}}, 42},
        {"dollar form", "${seed}", "{}", {{"seed", 42}}, 42},
        {"blanks belong to the key", "{{ seed }}", "{}", {{"seed", 42}}, "{{ seed }}"},
        {"surrounding text is no placeholder", "x{{seed}}", "{}", {{"seed", 42}}, "x{{seed}}"},
        {"unknown key stays", "{{nothing}}", "{}", nlohmann::json::object(), "{{nothing}}"},
        {"own placeholder without input stays a placeholder", "{{steps}}", R"({"steps":"{{steps}}"})", nlohmann::json::object(),
            "{{steps}}"},
        {"own placeholder is a default the input overrides", "{{steps}}", R"({"steps":"{{steps}}"})", {{"steps", 30}}, 30},
        {"package value overrides the input", "{{steps}}", R"({"steps":20})", {{"steps", 30}}, 20},
        {"package text expands task id and product type", "{{prefix}}", R"({"prefix":"${productType}/${taskId}/${taskId}"})",
            nlohmann::json::object(), "local.white.background/task-1/task-1"},
        {"nested package values expand too", "{{list}}", R"({"list":["${taskId}",{"k":"${productType}"}]})", nlohmann::json::object(),
            {"task-1", {{"k", "local.white.background"}}}},
        {"image is the uploaded name", "{{image}}", "{}", {{"image", "/home/me/shoe.png"}}, "sub/up.png"},
        {"fixed keys beat the package", "{{task_id}}", R"({"task_id":"other"})", nlohmann::json::object(), "task-1"},
        {"product type", "${product_type}", "{}", nlohmann::json::object(), "local.white.background"},
        {"output prefix", "{{output_prefix}}", "{}", nlohmann::json::object(), "velmora/local/white/background/task-1"},
        {"reserved input keys are usable", "{{__hidden}}", "{}", {{"__hidden", true}}, true},
    };
    for (auto const& [name, value, replacements, input, expected] : cases) {
        // The same value is placed directly under a key and inside an array, so one row covers
        // both ways of walking the graph.
        nlohmann::json const prompt = {{"3", {{"inputs", {{"value", value}, {"list", {value}}}}}}};
        auto graph = render(prompt, replacements, input);
        ASSERT_TRUE(graph.has_value()) << name << ": " << graph.error().message;
        EXPECT_EQ((*graph)["3"]["inputs"]["value"], expected) << name;
        EXPECT_EQ((*graph)["3"]["inputs"]["list"][0], expected) << name;
    }
}

TEST_F(WorkflowRendererTest, object_keys_and_inserted_values_are_not_searched)
{
    // With seed = 1 the key "{{seed}}" must still survive, as keys are not searched. The value
    // "{{wrap}}" becomes the text "{{seed}}", which must not be expanded a second time to 1.
    nlohmann::json const prompt = {{"{{seed}}", {{"a", "{{wrap}}"}}}};
    auto graph = render(prompt, "{}", {{"seed", 1}, {"wrap", "{{seed}}"}});
    ASSERT_TRUE(graph.has_value()) << graph.error().message;
    EXPECT_EQ(*graph, (nlohmann::json {{"{{seed}}", {{"a", "{{seed}}"}}}}));
}

TEST_F(WorkflowRendererTest, a_prompt_that_is_a_placeholder_is_replaced_whole)
{
    // Here the prompt root is a string, not an object, and the input's object takes its place with
    // its structure intact.
    auto graph = render("{{graph}}", "{}", {{"graph", {{"1", {{"class_type", "SaveImage"}}}}}});
    ASSERT_TRUE(graph.has_value()) << graph.error().message;
    EXPECT_EQ(*graph, (nlohmann::json {{"1", {{"class_type", "SaveImage"}}}}));
}

TEST_F(WorkflowRendererTest, refuses_workflows_without_a_prompt_root_and_missing_files)
{
    // One document is not an object at all and the other is an object without "prompt"; both must
    // end in the same message, not in a parse error.
    for (std::string const document : {"[1,2]", R"({"nodes":{}})"}) {
        auto catalog = install_local_catalog(m_config, {}, document);
        auto graph = core::executor::build_prompt(catalog, m_config, task_with({}), "up.png");
        ASSERT_FALSE(graph.has_value()) << document;
        EXPECT_EQ(graph.error().message, "workflow wf-white is missing a prompt root");
    }

    // The text breaks off after the colon, so parsing fails. The message must carry the parser's
    // position, while the rest of its wording is left open.
    auto catalog = install_local_catalog(m_config, {}, "{\"prompt\":");
    auto broken = core::executor::build_prompt(catalog, m_config, task_with({}), "up.png");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message.find("line 1") != std::string::npos) << broken.error().message;

    // The catalog object from the previous step is used again after its file is gone. The read
    // error shows that the workflow is read at build time and not kept in the catalog.
    auto const workflow = m_root / "data/product-packages/wf-entry/workspace.json";
    std::filesystem::remove(workflow);
    auto missing = core::executor::build_prompt(catalog, m_config, task_with({}), "up.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "failed to read installed workflow " + workflow.string() + ": No such file or directory");
}

TEST_F(WorkflowRendererTest, unknown_products_fail_with_the_lookup_texts)
{
    auto catalog = install_local_catalog(m_config, {}, R"({"prompt":{}})");
    // The installed workflow is valid here, so the product type is the one thing that can fail.
    auto unknown = core::executor::build_prompt(catalog, m_config, task_with({}, "local.unknown"), "up.png");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "product not found: local.unknown");
}
