#include "core/preparation/product_readiness.h"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/preparation/python_probe.h"
#include "support/scoped_env.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using velmora::testing::error_of;
using velmora::testing::write_file;
using Ids = std::vector<std::string>;

constexpr std::string_view kLocal = "local.cutout";
constexpr std::string_view kCloud = "cloud.poster";

// A catalog of a cloud product, the local product and two broken ones; the
// local package needs a workflow, two models, a node with one class and two
// Python packages ("my-pkg" imports as my_pkg, "json" under its own name).
std::string catalog_text()
{
    // An empty ref drops the productPackageRef key altogether instead of writing an empty string.
    // The doubled braces here and below are how fmt writes a single brace.
    auto const product = [](std::string_view type, std::string_view mode, std::string_view ref) {
        return fmt::format(R"({{"productType":"{}","version":"1","name":"N","productCategory":"C","productDomain":"D",)"
                           R"("executionMode":"{}"{},"form":{{"fields":[]}}}})",
            type, mode, ref.empty() ? "" : fmt::format(R"(,"productPackageRef":"{}")", ref));
    };
    // Id "pkg" and version "1" together are what the reference "pkg@1" points to, so a change to
    // either must be made in both places.
    auto const package = fmt::format(R"({{"id":"pkg","version":"1","productType":"{}","runtime":{{"kind":"comfyui"}},)"
                                     R"("dependencies":{{"models":[{{"id":"m1","path":"checkpoints/a.bin","sources":[]}},)"
                                     R"({{"id":"m2","path":"loras/b.bin","sources":[]}}],)"
                                     R"("customNodes":[{{"id":"nodeA","targetDirName":"NodeA","nodeClasses":["ClassA"],"sources":[]}}],)"
                                     R"("pythonPackages":[{{"id":"my-pkg","installStrategy":"pip","version":"1"}},)"
                                     R"({{"id":"json","installStrategy":"pip","moduleName":"json","version":"1"}}]}},)"
                                     R"("workflow":{{"id":"wf","sourceEntry":"wf-entry","sources":[]}},)"
                                     R"("preparation":{{"strategy":"on_demand","allowBackgroundDownload":false}}}})",
        kLocal);
    // "local.unpacked" has no reference and "local.lost" names a package that is not in the list.
    // Loading must still accept both, because SetUp asserts that it succeeds; the errors appear
    // only when their status is asked for.
    return fmt::format(R"({{"products":[{},{},{},{}],"productPackages":[{}]}})", product(kCloud, "cloud", ""),
        product(kLocal, "local", "pkg@1"), product("local.unpacked", "local", ""), product("local.lost", "local", "gone@1"), package);
}

class ProductReadiness : public velmora::testing::SettingsFixture {
protected:
    void SetUp() override
    {
        // This override hides the base set-up, so it has to be called explicitly, and first,
        // because the steps below use the root directory and the settings.
        SettingsFixture::SetUp();
        m_config = infra::config::AppConfig::defaults();
        m_config.runtime.data_root = (m_root / "data").string();
        m_config.runtime.runtime_root = (m_root / "runtime").string();
        // A real interpreter, so the import checks in these tests run real imports.
        m_config.runtime.python_path = VELMORA_PYTHON3;
        m_config.cloud_api_base_url = "http://127.0.0.1:9/api";
        // The catalog has to be in place under the data root before the manager below loads it.
        write_file(m_root / "data/cache/product-catalog.json", catalog_text());
        auto products = products::ProductManager::load(m_config);
        ASSERT_TRUE(products) << products.error().message;
        m_products.emplace(std::move(*products));
        m_preparation.emplace(infra::db::PreparationRepository(settings().database()));
        // my_pkg can be found only through PYTHONPATH, so a test makes it vanish by pointing the
        // variable elsewhere. "json" needs no such file because it is in Python's standard
        // library.
        write_file(m_root / "site/my_pkg/__init__.py", "");
        m_env.set("PYTHONPATH", (m_root / "site").string());
    }

    // Puts in place all that the package needs except its Python packages, which come from
    // PYTHONPATH. For the node an empty folder is enough.
    void install_everything() const
    {
        // The folder carries the workflow's sourceEntry, "wf-entry", and not its id, "wf".
        write_file(m_root / "data/product-packages/wf-entry/workspace.json", "{}");
        write_file(m_root / "runtime/comfyui/models/checkpoints/a.bin", "a");
        write_file(m_root / "runtime/comfyui/models/loras/b.bin", "b");
        fs::create_directories(m_root / "runtime/comfyui/custom_nodes/NodeA");
    }

    // Reads the members afresh on each call, so a test may change m_config between two calls.
    AppResult<ProductPreparationStatus> status(std::string_view type, RuntimeView const& runtime) const
    {
        return get_status(*m_products, *m_preparation, m_config, type, runtime);
    }

    // The lambda holds its own copy of the table, so the view stays usable after the argument is
    // gone.
    static RuntimeView ready_with(nlohmann::json table)
    {
        return {true, [table] { return AppResult<nlohmann::json>(table); }};
    }

    velmora::testing::ScopedEnv m_env;
    infra::config::AppConfig m_config;
    // Both managers are optional because they can be built only in SetUp, once the configuration
    // and the catalog exist.
    std::optional<products::ProductManager> m_products;
    std::optional<ProductPreparationManager> m_preparation;
};

TEST_F(ProductReadiness, CloudProductIsReadyWithNothingInstalled)
{
    // The empty view stands for a runtime that is not ready. A cloud product must still answer
    // "ready" and report no missing runtime.
    auto answer = status(kCloud, {});
    ASSERT_TRUE(answer) << answer.error().message;
    // Comparing the whole text also fixes the order of the keys, and requires the package
    // reference to be written as null and not left out.
    EXPECT_EQ(core::json_table::write_json(*answer).dump(),
        R"({"productType":"cloud.poster","executionMode":"cloud","status":"ready","message":"cloudNoLocalRuntime",)"
        R"("productPackageRef":null,"missingRuntime":false,"missingWorkflow":false,"missingModels":[],)"
        R"("missingCustomNodes":[],"missingPythonPackages":[]})");
}

TEST_F(ProductReadiness, ActiveRunAnswersPreparingWithItsMessage)
{
    // The run is queued first and then moved on, so the answer must carry the later message and
    // not "queuedWaiting".
    m_preparation->queue_progress(kLocal, "queuedWaiting");
    m_preparation->update_progress(kLocal, PreparationPhase::Models, "m1", 1, 4, "installingModels");
    auto answer = status(kLocal, {});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, kStatusPreparing);
    EXPECT_EQ(answer->message, "installingModels");
    EXPECT_EQ(answer->product_package_ref, "pkg@1");
    // Nothing is installed and the runtime is not ready, yet an active run has to answer without
    // listing anything as missing.
    EXPECT_FALSE(answer->missing_runtime || answer->missing_workflow);
    EXPECT_TRUE(answer->missing_models.empty() && answer->missing_custom_nodes.empty() && answer->missing_python_packages.empty());
}

TEST_F(ProductReadiness, LocalCaseTable)
{
    struct Case {
        char const* name;
        bool installed;
        RuntimeView runtime;
        std::string message;
        Ids models;
        Ids nodes;
    };
    // The table is keyed by node class name. "nodeA" needs "ClassA", so the second table leaves
    // that node without its class.
    auto const with_class = nlohmann::json {{"ClassA", nlohmann::json::object()}};
    auto const without_class = nlohmann::json {{"ClassB", nlohmann::json::object()}};
    RuntimeView const table_fails {true, [] { return AppResult<nlohmann::json>(app_error("ComfyUI is not healthy")); }};
    // Reasons are joined with "|" in the order runtime, workflow, nodes, models, and ids within a
    // reason with ", ". With nothing installed and a stopped runtime all four appear, ending in
    // "reasonMissingModels:m1, m2". The class table counts only while the runtime is ready; an
    // empty or failing table then makes the node missing although its folder exists.
    std::vector<Case> const cases {
        {"stopped, all installed", true, {}, "notReadyReasons:reasonRuntimeNotReady", {}, {}},
        {"stopped, class unknown: only the folder counts", true, {false, [&] { return AppResult<nlohmann::json>(without_class); }},
            "notReadyReasons:reasonRuntimeNotReady", {}, {}},
        {"ready, all installed", true, ready_with(with_class), "localReady", {}, {}},
        {"ready, class unknown", true, ready_with(without_class), "notReadyReasons:reasonMissingNodes:nodeA", {}, {"nodeA"}},
        {"ready, empty table", true, ready_with(nlohmann::json::object()), "notReadyReasons:reasonMissingNodes:nodeA", {}, {"nodeA"}},
        {"ready, table fails", true, table_fails, "notReadyReasons:reasonMissingNodes:nodeA", {}, {"nodeA"}},
        {"ready, nothing installed", false, ready_with(with_class),
            "notReadyReasons:reasonWorkflowMissing|reasonMissingNodes:nodeA|reasonMissingModels:m1, m2", {"m1", "m2"}, {"nodeA"}},
        {"stopped, nothing installed", false, {},
            "notReadyReasons:reasonRuntimeNotReady|reasonWorkflowMissing|reasonMissingNodes:nodeA|reasonMissingModels:m1, m2", {"m1", "m2"},
            {"nodeA"}},
    };
    for (auto const& item : cases) {
        // Both trees are wiped before each case, so no case depends on what an earlier one
        // installed.
        fs::remove_all(m_root / "runtime");
        fs::remove_all(m_root / "data/product-packages");
        if (item.installed)
            install_everything();
        auto answer = status(kLocal, item.runtime);
        ASSERT_TRUE(answer) << item.name << ": " << answer.error().message;
        EXPECT_EQ(answer->status, item.message == kMessageLocalReady ? kStatusReady : kStatusNotReady) << item.name;
        EXPECT_EQ(answer->message, item.message) << item.name;
        EXPECT_EQ(answer->execution_mode, "local") << item.name;
        // This follows the ready flag alone: when the table fails on a ready runtime, the node is
        // reported and the runtime is not.
        EXPECT_EQ(answer->missing_runtime, !item.runtime.ready) << item.name;
        EXPECT_EQ(answer->missing_workflow, !item.installed) << item.name;
        EXPECT_EQ(answer->missing_models, item.models) << item.name;
        EXPECT_EQ(answer->missing_custom_nodes, item.nodes) << item.name;
        // The interpreter and my_pkg lie outside the wiped folders, so both packages import in
        // each case.
        EXPECT_TRUE(answer->missing_python_packages.empty()) << item.name;
    }
}

TEST_F(ProductReadiness, PythonPackagesThatDoNotImportAreListed)
{
    install_everything();
    auto const failing = m_root / "bin/python-fails";
    write_file(failing, "#!/bin/sh\necho 'Traceback (most recent call last):' >&2\nexit 1\n");
    // Without the execute permission the script could not be started, and the case would no longer
    // test a probe that runs and fails.
    fs::permissions(failing, fs::perms::owner_all);
    struct Case {
        char const* name;
        std::optional<std::string> python;
        bool site;
        Ids missing;
    };
    // With my_pkg out of reach only "my-pkg" is missing, since "json" still imports. When the
    // probe gives no result, both packages count as missing, even "json".
    for (auto const& item : std::vector<Case> {
             {"dash rule: my-pkg imports as my_pkg", VELMORA_PYTHON3, true, {}},
             {"module absent", VELMORA_PYTHON3, false, {"my-pkg"}},
             {"probe fails", failing.string(), true, {"my-pkg", "json"}},
             {"interpreter absent", (m_root / "bin/none").string(), true, {"my-pkg", "json"}},
         }) {
        // Set before the status call because the interpreter started there takes its search path
        // from the environment. The folder "nowhere" is never created.
        m_env.set("PYTHONPATH", item.site ? (m_root / "site").string() : (m_root / "nowhere").string());
        m_config.runtime.python_path = item.python;
        // The class maps to 1 here and to an object in the case table; only the key matters for
        // the node to count as present.
        auto answer = status(kLocal, ready_with({{"ClassA", 1}}));
        ASSERT_TRUE(answer) << item.name;
        EXPECT_EQ(answer->missing_python_packages, item.missing) << item.name;
        auto const expected = item.missing.empty() ? std::string(kMessageLocalReady)
                                                   : fmt::format("notReadyReasons:reasonMissingPython:{}", fmt::join(item.missing, ", "));
        EXPECT_EQ(answer->message, expected) << item.name;
    }
}

TEST_F(ProductReadiness, LookupFailuresAreErrors)
{
    // These are failed results, not statuses with a reason. The last one names the reference that
    // was not found and not the product.
    EXPECT_EQ(error_of(status("nobody", {})), "product not found: nobody");
    EXPECT_EQ(error_of(status("local.unpacked", {})), "local task is missing productPackageRef: local.unpacked");
    EXPECT_EQ(error_of(status("local.lost", {})), "product package not found: gone@1");
}

TEST(PythonProbe, RunsOnceWithTheFixedScriptAndNoUserSite)
{
    velmora::testing::TempDir root;
    auto const python = root / "python";
    // Records its arguments and PYTHONNOUSERSITE, then answers as the probe.
    write_file(python,
        fmt::format("#!{}\nimport json, os, sys\n"
                    "open(os.path.join(os.path.dirname(__file__), 'calls'), 'a').write("
                    "json.dumps([sys.argv[1:], os.environ.get('PYTHONNOUSERSITE')]) + '\\n')\n"
                    "probe = sys.argv[2]\nsys.argv = ['-c', sys.argv[3]]\nexec(probe)\n",
            VELMORA_PYTHON3));
    fs::permissions(python, fs::perms::owner_all);
    // The three entries cover a plain id, an id whose dash becomes an underscore, and a given
    // module name that wins over the id: "os-alias" is importable only because "os" is tried.
    auto const imports = python_import_status_map(
        python, {{"json", "pip", std::nullopt, "1"}, {"no-such", "pip", std::nullopt, "1"}, {"os-alias", "pip", "os", "1"}});
    EXPECT_EQ(imports, (std::map<std::string, bool> {{"json", true}, {"no-such", false}, {"os-alias", true}}));
    auto const calls = velmora::testing::read_file(root / "calls");
    auto const call = nlohmann::json::parse(calls.substr(0, calls.find('\n')));
    // One recorded line for three packages shows that they are all checked in a single interpreter
    // run.
    EXPECT_EQ(std::ranges::count(calls, '\n'), 1);
    EXPECT_EQ(call[0][0], "-c");
    EXPECT_TRUE(call[0][1].get<std::string>().starts_with("\nimport json, sys\npairs = json.loads(sys.argv[1])\n"));
    EXPECT_EQ(call[0][2], R"([["json","json"],["no-such","no_such"],["os-alias","os"]])");
    EXPECT_EQ(call[1], "1");
    // A missing interpreter yields an empty map and not entries set to false, so a caller must
    // treat an absent id as not importable.
    EXPECT_TRUE(python_import_status_map(root / "absent", {{"json", "pip", std::nullopt, "1"}}).empty());
}

} // namespace
} // namespace velmora::core::preparation
