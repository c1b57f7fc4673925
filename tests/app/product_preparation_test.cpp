/*
 * Runs whole product preparations through the command dispatcher and checks what each leaves
 * behind in the polled record, the history, the database, the engine's folders and its start log.
 * A test describes a package with PackageParts; open() publishes it as the cloud catalog, builds a
 * new application and synchronises, and after that prepare() can start a run. The run goes on in
 * the background, so wait_for_end() polls it and gathers the distinct states in m_seen, which
 * in_order() compares with the expected path. The fakes and the served files live as long as the
 * fixture, while start() replaces the application and its dispatcher.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/command_registry.h"
#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "infra/child_process.h"
#include "infra/db/database.h"
#include "infra/db/preparation_repository.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/fake_control.h"
#include "support/file_server_fake.h"
#include "support/make_zip.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Whole preparation runs through the commands, against the fake cloud's
// catalog, the loopback file server, a git repository made here and the fake
// ComfyUI started as the managed engine.
namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using Lines = std::vector<std::string>;

// Must equal the productType of the first package in the demo catalog, which catalog() checks
// before it edits that package. Run ids carry it with the dot turned into a dash, as in
// "prep-local-scene_image-".
constexpr char const* kProduct = "local.scene_image";
constexpr char const* kWorkflowId = "scene-image-v1";
// Serves as the dependency id, as the folder name under custom_nodes and as the key in
// import-fail-info.json, so the three have to stay the same.
constexpr char const* kNodeId = "scene-nodes";
// Defines exactly the two classes that catalog() lists as nodeClasses, so the check after the
// restart can log "nodeVerified:scene-nodes|FakeClassA, FakeClassB".
constexpr char const* kNodeLoads = "NODE_CLASS_MAPPINGS = {\"FakeClassA\": object, \"FakeClassB\": object}\n";
// Raises while Python imports the module, so neither declared class becomes available although the
// files were installed correctly.
constexpr char const* kNodeRaises = "raise RuntimeError(\"scene nodes are broken\")\n";
constexpr char const* kInterruptedMessage = "应用上次关闭时准备任务中断";

// What the product's package declares besides its workflow.
struct PackageParts {
    // Two models make up one step between them: a run that lacks only the models has totalSteps 1,
    // not 2.
    bool models = false;
    // A missing node brings a Python step along, even when the packages are already there, so node
    // work alone counts as two steps.
    bool node = false;
    bool python = false;
    // Adds no step of its own beside other work: the full installation declares a variable and
    // still counts 4 steps. When nothing else is missing, applying it is the single step, 1 of 1.
    // Values may hold templates such as ${dataRoot}.
    json env = json::object();
};

// One state of the polled record.
struct Step {
    std::string phase;
    std::string message;
    // Counts finished steps, so the phase at work is not in it yet: "models" shows 1 of 4 while
    // the second step runs.
    std::uint32_t completed = 0;
    std::uint32_t total = 0;
    // Compares all four fields, so a state with the same phase but another step count is a new
    // state. The != used by wait_for_end() is derived from this operator.
    bool operator==(Step const&) const = default;
};

std::string describe(std::vector<Step> const& steps)
{
    std::string text;
    for (auto const& step : steps)
        text += fmt::format("\n  {} {} {}/{}", step.phase, step.message, step.completed, step.total);
    return text;
}

// Whether `seen` keeps the order of `expected` (each seen state is one of them).
bool in_order(std::vector<Step> const& seen, std::vector<Step> const& expected)
{
    // The search resumes at the last match and not after it, so a repeated state passes and
    // skipped ones do too. Going back fails: with A, B, C expected, seeing C and then A searches
    // from C to the end and finds nothing. An empty `seen` passes, which is why the tests also
    // check how the run ended.
    auto next = expected.begin();
    for (auto const& step : seen) {
        next = std::find(next, expected.end(), step);
        if (next == expected.end())
            return false;
    }
    return true;
}

// Throws when the value is not an array of strings, so a malformed record stops the test instead
// of comparing as empty.
Lines lines_of(json const& array) { return array.get<Lines>(); }

bool contains_line(json const& logs, std::string const& line)
{
    // The copy needs a name: std::ranges::find on a temporary vector returns a dangling marker in
    // place of an iterator, and that cannot be compared with end().
    auto const lines = lines_of(logs);
    return std::ranges::find(lines, line) != lines.end();
}

// The files under `root` whose name ends in ".part".
Lines leftover_parts(fs::path const& root)
{
    Lines found;
    // With the error code, a root that does not exist gives an empty listing instead of an
    // exception. The loop's own steps take no error code and can still throw.
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(root, error)) {
        if (entry.path().extension() == ".part")
            found.push_back(entry.path().string());
    }
    return found;
}

// Nothing here works before open() or start(): progress(), call() and the path helpers dereference
// m_dispatcher or m_app, which are null until then.
class ProductPreparationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.set("VITE_APP_I18N_ENABLED", "1");
        // The text differs from the one place_workflow() writes, so reading the installed
        // workspace.json tells whether it came from this archive. The folder inside the zip
        // matches the sourceEntry set in catalog().
        velmora::testing::make_zip(m_served / "scene_image.zip", {{"scene_image/workspace.json", "{\"nodes\":1}"}});
        // The length sets the time a cancel has to land: at one byte every 100 ms, 64 bytes take
        // about 6.4 seconds, against a poll every 5 ms.
        write_file(m_served / "scene-base.safetensors", std::string(64, 'b'));
        write_file(m_served / "scene-lora.safetensors", "lora weights");
        commit_node(kNodeLoads);
        set_cloud_env(json::array());
    }
    // Closing here ends the run and the application while the fakes they talk to are still alive,
    // before the members are destroyed.
    void TearDown() override { close(); }

    // The node repository's only file becomes `init`, in a new commit.
    void commit_node(std::string const& init)
    {
        // ASSERT_TRUE returns from this lambda only, so after a failed git command the later ones
        // still run, and the test goes on with the failure recorded.
        auto const git = [&](std::vector<std::string> arguments) {
            // The identity is given on the command line so that commits work on a machine without
            // a git configuration. -C makes git work in the repository folder, which therefore has
            // to exist before "init" runs.
            arguments.insert(arguments.begin(), {"-c", "user.name=t", "-c", "user.email=t@example.com", "-C", node_repo().string()});
            auto run = infra::child_process::run({"git", arguments});
            ASSERT_TRUE(run && run->succeeded()) << fmt::format("git {}", fmt::join(arguments, " "));
        };
        // The repository is initialised once; later calls add commits on top, so the same source
        // address offers newer content.
        if (!fs::exists(node_repo() / ".git")) {
            fs::create_directories(node_repo());
            git({"init", "-q", "-b", "main"});
        }
        write_file(node_repo() / "__init__.py", init);
        git({"add", "__init__.py"});
        // Committing a text equal to the last one stages nothing, and without --allow-empty git
        // would then exit with an error.
        git({"commit", "-q", "--allow-empty", "-m", "nodes"});
    }
    fs::path node_repo() const { return m_served / "repo/scene-nodes"; }

    // The list is replaced as a whole. Set it before open(), so that the new application finds it
    // when it synchronises.
    void set_cloud_env(json const& entries) const
    {
        m_cloud.control(infra::http::HttpMethod::Put, "/__control/products/runtime-env-configs", entries);
    }

    // The demo catalog whose local product's package declares `parts`, each
    // served by the loopback file server or the node repository.
    json catalog(PackageParts const& parts) const
    {
        std::ifstream demo(fs::path(VELMORA_TEST_FAKES) / "cloud/demo_catalog.json");
        // Parsed afresh on each call, so changes made for one set of parts do not leak into the
        // next catalog.
        auto catalog = json::parse(demo);
        // A reference, as is `dependencies` below, so the assignments change the catalog that is
        // returned and not a copy.
        auto& package = catalog["productPackages"][0];
        EXPECT_EQ(package["productType"], kProduct);
        package["runtime"]["env"] = parts.env;
        package["workflow"]["id"] = kWorkflowId;
        package["workflow"]["sourceEntry"] = "scene_image";
        package["workflow"]["sources"] = json::array({{{"type", "direct"}, {"value", m_files.url("/scene_image.zip")}}});
        auto& dependencies = package["dependencies"];
        auto const model = [&](char const* id, char const* path, char const* file) {
            // The explicit json::array keeps `sources` a list with one object in it; with bare
            // nested braces nlohmann::json decides between array and object by the shape of the
            // elements.
            return json {{"id", id}, {"path", path}, {"sources", json::array({{{"type", "direct"}, {"value", m_files.url(file)}}})}};
        };
        // A part that was not asked for is overwritten with an empty array, because the demo
        // package brings dependencies of its own that would otherwise be installed and counted as
        // steps.
        dependencies["models"] = parts.models
            ? json::array({model("scene-base", "checkpoints/scene-base.safetensors", "/scene-base.safetensors"),
                model("scene-lora", "loras/scene-lora.safetensors", "/scene-lora.safetensors")})
            : json::array();
        dependencies["customNodes"] = parts.node ? json::array({{{"id", kNodeId}, {"nodeClasses", {"FakeClassA", "FakeClassB"}},
                                          {"sources", json::array({{{"type", "git"}, {"value", node_repo().string()}}})}}})
                                                 : json::array();
        // Id and version come back in the log as "installingPythonPackage:scenekit==1.0.0", so a
        // change here has to be made in the expected logs too.
        dependencies["pythonPackages"] = parts.python
            ? json::array({{{"id", "scenekit"}, {"installStrategy", "pip"}, {"moduleName", "scenekit"}, {"version", "1.0.0"}}})
            : json::array();
        return catalog;
    }

    // A fresh application as `start`, with the catalog of `catalog(parts)`.
    void open(PackageParts const& parts)
    {
        // The old application ends before the catalog changes under it. The second close() inside
        // start() then finds both pointers null and does nothing.
        close();
        m_cloud.control(infra::http::HttpMethod::Put, "/__control/products/catalog", catalog(parts));
        start();
    }
    // A fresh application whose engine is the fake bundle on a port of its own,
    // with the catalog synchronised from the cloud.
    void start()
    {
        close();
        // Both comfyui_port and comfyui_base_url have to carry this number, or the application
        // would start the engine on one port and talk to another.
        auto const port = velmora::testing::free_tcp_port();
        // Short intervals and single attempts keep runs quick. The startup limit of 20 seconds
        // stays well under the 60 seconds wait_for_end() allows for a whole run.
        json const settings = {
            {"runtime",
                {{"bundle_source", velmora::testing::shared_fake_runtime_bundle().tree().string()}, {"autostart_comfyui", true},
                    {"comfyui_port", port}, {"healthcheck_interval_ms", 100}, {"startup_timeout_ms", 20000}, {"startup_retry_attempts", 1},
                    {"startup_retry_backoff_ms", 100}, {"restart_cooldown_ms", 0}}},
            {"installer", {{"download_retry_attempts", 1}, {"download_retry_backoff_ms", 10}}},
            {"comfyui_base_url", fmt::format("http://127.0.0.1:{}", port)},
        };
        m_app = std::make_unique<velmora::testing::AppFixture>(m_cloud.api_base_url(), settings);
        // Built after the application because it works on that application's state; close() takes
        // the two down in the opposite order.
        m_dispatcher = make_dispatcher(m_app->state());
        call("sync_products_from_cloud", {{"payload", json::object()}});
    }
    // Ends the application: the run, then the engine.
    void close()
    {
        // The pointer is tested first because the first open() of a test comes here with no
        // dispatcher. A run still going is canceled and awaited, so the application is not
        // destroyed in the middle of it. That wait also adds to m_seen.
        if (m_dispatcher && progress().value("running", false)) {
            call("cancel_prepare_product", product_payload());
            wait_for_end();
        }
        // The dispatcher was made from a reference to the application's state, so it has to go
        // first.
        m_dispatcher.reset();
        m_app.reset();
    }
    // Static and given the state, so the shutdown test can put a second dispatcher on the reopened
    // application.
    static std::unique_ptr<api::Dispatcher> make_dispatcher(AppState& state)
    {
        return std::make_unique<api::Dispatcher>(state, std::make_shared<api::CommandExecutors>(2, 4),
            api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    }

    static json product_payload() { return {{"payload", {{"productType", kProduct}}}}; }
    json call(std::string_view name, json const& body) const { return call_on(*m_dispatcher, name, body); }
    // A refused command is recorded as a failure and answers null instead of ending the test;
    // wait_for_end() passes over such a record because it is not an object.
    static json call_on(api::Dispatcher const& dispatcher, std::string_view name, json const& body)
    {
        auto answer = velmora::testing::call_command(dispatcher, name, body.dump());
        EXPECT_TRUE(answer) << name << ": " << answer.error();
        return answer ? json::parse(answer->dump()) : json();
    }
    json progress() const { return call("get_product_preparation_progress", product_payload()); }
    // The command answers null without waiting for the run, so a test has to poll before it looks
    // at results.
    void prepare() const { EXPECT_EQ(call("prepare_product", product_payload()), json(nullptr)); }

    // Polls the record like the web UI, faster, until the run has ended; every
    // change of phase, message or steps is kept in `m_seen`. `on_poll` sees
    // each record on the way.
    json wait_for_end(std::function<void(json const&)> const& on_poll = {})
    {
        // One limit for the whole run, not for each state. It is checked after a record was
        // handled, so a run that ended just in time still counts as ended.
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            auto const record = progress();
            if (record.is_object()) {
                Step const step {record["phase"], record["message"], record["completedSteps"], record["totalSteps"]};
                // Only neighbouring duplicates are dropped. A state that comes back later is kept,
                // which lets in_order() notice a run that went backwards.
                if (m_seen.empty() || m_seen.back() != step)
                    m_seen.push_back(step);
                // Called before the check for the end, so the callback sees the final record as
                // well. It runs on the polling thread and may send commands itself, such as the
                // cancel.
                if (on_poll)
                    on_poll(record);
                if (!record["running"].get<bool>())
                    return record;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // The last record is returned after the failure is noted, so the caller's own
                // checks also show how far the run came.
                ADD_FAILURE() << "the run did not end: " << record.dump();
                return record;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    // Runs a preparation to its end.
    json prepare_and_wait()
    {
        // Drops the states of an earlier run, or of the wait in close(), which would otherwise
        // break the order check.
        m_seen.clear();
        prepare();
        return wait_for_end();
    }

    fs::path runtime_root() const { return m_app->folder() / "runtime"; }
    fs::path data_root() const { return m_app->folder() / "data"; }
    fs::path engine_base() const { return runtime_root() / "comfyui"; }
    // How often the managed engine was started (the fake notes each start).
    std::size_t engine_starts() const
    {
        // A log that does not exist yet reads as no lines, so an engine that was never started
        // counts 0.
        std::ifstream file(engine_base() / "fake-starts.log");
        std::size_t count = 0;
        // A blank line adds 0, so only real entries count as starts.
        for (std::string line; std::getline(file, line);)
            count += !line.empty();
        return count;
    }
    // The environment of the engine's latest launch.
    json engine_environment() const
    {
        json latest;
        for (auto& launch :
            velmora::testing::read_json_lines(runtime_root() / "envs" / m_app->state().config().runtime.env_name / "python-calls.jsonl")) {
            // The file also notes Python calls that are not engine launches; "--listen" as the
            // second argument picks out the launches. Each match overwrites the one before, so the
            // last launch wins, and the result stays null if there was none.
            if (launch["argv"].size() > 1 && launch["argv"][1] == "--listen")
                latest = launch["env"];
        }
        return latest;
    }
    // With this file in place the workflow no longer counts as missing, so a package with only
    // models has one step. Call it after open(), because the path lies inside the current
    // application's folder.
    void place_workflow() const { write_file(data_root() / "product-packages/scene_image/workspace.json", "{\"placed\":true}"); }
    // Opens the database file itself, so the stored rows can be compared with what the commands
    // answer.
    infra::db::PreparationRepository repository() const
    {
        return infra::db::PreparationRepository(infra::db::Database::open(m_app->folder() / ".local/app.db").value());
    }

    // The order of these members matters: m_served needs m_folder and m_files needs m_served, and
    // since destruction runs backwards, the dispatcher and the application go before the fakes.
    velmora::testing::ScopedEnv m_env;
    velmora::testing::CloudFake m_cloud;
    TempDir m_folder;
    fs::path m_served = m_folder / "served";
    velmora::testing::FileServerFake m_files {m_served};
    std::unique_ptr<velmora::testing::AppFixture> m_app;
    std::unique_ptr<api::Dispatcher> m_dispatcher;
    std::vector<Step> m_seen;
};

TEST_F(ProductPreparationRun, installs_everything_missing_restarts_once_and_is_ready)
{
    // Set before open(), so that the variable can reach the engine beside the package's own
    // SCENE_CACHE.
    set_cloud_env(json::array({{{"scopeType", "global"}, {"scopeRef", "comfyui"}, {"envKey", "CLOUD_FLAG"}, {"valueTemplate", "on"},
        {"enabled", true}, {"updatedAt", 1}}}));
    open({.models = true, .node = true, .python = true, .env = {{"SCENE_CACHE", "${dataRoot}/scene-cache"}}});
    EXPECT_EQ(call("get_product_preparation_status", product_payload())["status"], "not_ready");

    auto const record = prepare_and_wait();

    // The total is 1 while the run is queued and becomes 4 once the missing parts are known:
    // workflow, models, Python packages and nodes. The restart is no step of its own, so it shows
    // 4 of 4.
    std::vector<Step> const expected {
        {"idle", "queuedWaiting", 0, 1},
        {"idle", "started", 0, 4},
        {"workflow", fmt::format("installingWorkflow:{}", kWorkflowId), 0, 4},
        {"models", "installingModels", 1, 4},
        {"python_packages", "installingPythonBeforeNodes", 2, 4},
        {"custom_nodes", "installingCustomNodes", 3, 4},
        {"restart_runtime", "waitingRestart", 4, 4},
        {"completed", "pluginInstalled", 4, 4},
    };
    // Quick steps may pass between two polls; the wait for the restart never does.
    EXPECT_TRUE(in_order(m_seen, expected)) << describe(m_seen);
    // in_order() would accept a run that was never seen waiting for the restart, so this state,
    // the seventh of the list, is asked for by itself.
    EXPECT_NE(std::ranges::find(m_seen, expected[6]), m_seen.end()) << describe(m_seen);
    EXPECT_EQ(m_seen.back(), expected.back());
    // Logs are compared in full because the record keeps each line, unlike the polled states. The
    // torch check appears three times: at the start, after the pip installation and before the
    // nodes. Python packages are installed before the nodes, although the shutdown for the nodes
    // is logged first.
    EXPECT_EQ(lines_of(record["logs"]),
        (Lines {"checkingMissingResources", "validatingTorchStack", "torchStackHealthy", fmt::format("workflowInstalled:{}", kWorkflowId),
            "modelsInstalled:scene-base, scene-lora", "shuttingDownComfyuiForNodes", "shuttingDownComfyuiForPython",
            "installingPythonOrdered:scenekit", "installingPythonPackage:scenekit==1.0.0", "validatingTorchStack", "torchStackHealthy",
            "pythonPackagesInstalled:scenekit", "validatingTorchStack", "torchStackHealthy", "nodeRequirementsSkipped:scene-nodes",
            "nodesInstalled:scene-nodes", "runtimeEnvApplied:SCENE_CACHE", "nodeVerified:scene-nodes|FakeClassA, FakeClassB",
            "pluginInstalled"}));
    EXPECT_EQ(record["error"], nullptr);
    EXPECT_EQ(record["currentItem"], nullptr);

    EXPECT_EQ(read_file(data_root() / "product-packages/scene_image/workspace.json"), "{\"nodes\":1}");
    EXPECT_EQ(read_file(engine_base() / "models/checkpoints/scene-base.safetensors"), std::string(64, 'b'));
    EXPECT_EQ(read_file(engine_base() / "models/loras/scene-lora.safetensors"), "lora weights");
    EXPECT_EQ(read_file(engine_base() / "custom_nodes/scene-nodes/__init__.py"), kNodeLoads);
    // No ".part" file may remain once the downloads have their final names.
    EXPECT_EQ(leftover_parts(data_root()), Lines {});
    EXPECT_EQ(leftover_parts(engine_base()), Lines {});

    // Started for the run, restarted once after the installation, with the
    // cloud's variables and the package's own on top.
    EXPECT_EQ(engine_starts(), 2u);
    // Read from the latest launch, the restart, since the package's variable is applied only after
    // the installation.
    auto const environment = engine_environment();
    EXPECT_EQ(environment.value("SCENE_CACHE", ""), (data_root() / "scene-cache").string());
    EXPECT_EQ(environment.value("CLOUD_FLAG", ""), "on");

    auto const history = call("list_product_preparation_history", product_payload());
    ASSERT_EQ(history.size(), 1u);
    auto const& run = history[0];
    EXPECT_EQ(run["runId"], record["runId"]);
    EXPECT_TRUE(run["runId"].get<std::string>().starts_with("prep-local-scene_image-"));
    // The history entry has to repeat the final record in these fields; a run finished in one
    // place and still running in the other fails here.
    for (auto const* key : {"productType", "running", "phase", "message", "logs", "error", "completedSteps", "totalSteps"})
        EXPECT_EQ(run[key], record[key]) << key;
    auto const stored = repository().get_progress(kProduct).value();
    ASSERT_TRUE(stored.has_value());
    // Written out and parsed again so that both sides are nlohmann values, which compare by
    // content and not by the order of keys.
    EXPECT_EQ(json::parse(core::json_table::write_json(*stored).dump()), record);
    auto const stored_runs = repository().list_history(kProduct).value();
    ASSERT_EQ(stored_runs.size(), 1u);
    EXPECT_EQ(json::parse(core::json_table::write_json(stored_runs[0]).dump()), run);

    auto const status = call("get_product_preparation_status", {{"payload", {{"productType", kProduct}, {"lightweight", true}}}});
    EXPECT_EQ(status["status"], "ready") << status.dump();
    EXPECT_EQ(status["message"], "localReady");
}

// Both cases report a total of 1, even with nothing to do: the first then ends at 0 of 1, the
// second at 1 of 1. Only the second needs a restart, because new variables reach the engine
// through a new launch.
TEST_F(ProductPreparationRun, runs_that_install_little)
{
    struct Case {
        char const* name;
        PackageParts parts;
        std::uint32_t completed;
        std::size_t starts;
        Lines logs;
    };
    Lines const start {"checkingMissingResources", "validatingTorchStack", "torchStackHealthy"};
    auto const with = [&](Lines more) {
        auto lines = start;
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    for (auto const& item : std::vector<Case> {
             {"nothing missing", {}, 0, 1, with({"pluginInstalled"})},
             {"environment only", {.env = {{"SCENE_MODE", "fast"}, {"SCENE_ROOT", "${runtimeRoot}/scene"}}}, 1, 2,
                 with({"runtimeEnvApplied:SCENE_MODE, SCENE_ROOT", "pluginInstalled"})},
         }) {
        SCOPED_TRACE(item.name);
        // Each case gets its own application, so the start count begins at zero again; if the
        // starts added up, the second case would see 3 instead of 2.
        open(item.parts);
        place_workflow();
        auto const record = prepare_and_wait();
        EXPECT_EQ(record["phase"], "completed");
        EXPECT_EQ(record["message"], "pluginInstalled");
        EXPECT_EQ(record["completedSteps"], item.completed);
        EXPECT_EQ(record["totalSteps"], 1);
        EXPECT_EQ(lines_of(record["logs"]), item.logs);
        EXPECT_EQ(engine_starts(), item.starts);
        EXPECT_EQ(call("get_product_preparation_status", product_payload())["status"], "ready");
        if (!item.parts.env.empty()) {
            EXPECT_EQ(engine_environment().value("SCENE_ROOT", ""), (runtime_root() / "scene").string());
        }
    }
}

TEST_F(ProductPreparationRun, python_alone_then_a_missing_node_that_takes_the_python_step_first)
{
    open({.python = true});
    place_workflow();
    auto const alone = prepare_and_wait();
    // Without a node the message is "installingPythonPackages"; the second run, where the step
    // serves a node, says "installingPythonBeforeNodes".
    EXPECT_TRUE(in_order(m_seen,
        {{"idle", "queuedWaiting", 0, 1}, {"idle", "started", 0, 1}, {"python_packages", "installingPythonPackages", 0, 1},
            {"restart_runtime", "waitingRestart", 1, 1}, {"completed", "pluginInstalled", 1, 1}}))
        << describe(m_seen);
    EXPECT_EQ(alone["phase"], "completed");
    EXPECT_EQ(lines_of(alone["logs"]),
        (Lines {"checkingMissingResources", "validatingTorchStack", "torchStackHealthy", "shuttingDownComfyuiForPython",
            "installingPythonOrdered:scenekit", "installingPythonPackage:scenekit==1.0.0", "validatingTorchStack", "torchStackHealthy",
            "pythonPackagesInstalled:scenekit", "validatingTorchStack", "torchStackHealthy", "pluginInstalled"}));
    EXPECT_EQ(engine_starts(), 2u);
    // The package gains a node; its Python packages are all in place.
    m_cloud.control(infra::http::HttpMethod::Put, "/__control/products/catalog", catalog({.node = true, .python = true}));
    // The application stays open here, unlike after open(), so the changed catalog has to be
    // fetched explicitly.
    call("sync_products_from_cloud", {{"payload", json::object()}});

    auto const record = prepare_and_wait();
    // Two steps although the Python packages are all present: the step before the nodes is still
    // counted and passed through, but its log holds no pip line.
    EXPECT_TRUE(in_order(m_seen,
        {{"idle", "queuedWaiting", 0, 1}, {"idle", "started", 0, 2}, {"python_packages", "installingPythonBeforeNodes", 0, 2},
            {"custom_nodes", "installingCustomNodes", 1, 2}, {"restart_runtime", "waitingRestart", 2, 2},
            {"completed", "pluginInstalled", 2, 2}}))
        << describe(m_seen);
    EXPECT_EQ(record["phase"], "completed");
    EXPECT_EQ(lines_of(record["logs"]),
        (Lines {"checkingMissingResources", "validatingTorchStack", "torchStackHealthy", "shuttingDownComfyuiForNodes",
            "validatingTorchStack", "torchStackHealthy", "nodeRequirementsSkipped:scene-nodes", "nodesInstalled:scene-nodes",
            "nodeVerified:scene-nodes|FakeClassA, FakeClassB", "pluginInstalled"}));
    // Started and restarted by the first run, restarted by the second.
    EXPECT_EQ(engine_starts(), 3u);
    EXPECT_EQ(call("list_product_preparation_history", product_payload()).size(), 2u);
}

TEST_F(ProductPreparationRun, a_cancel_while_queued_or_inside_a_download_ends_the_run_canceled)
{
    // The file server's list grows over both cases, so the test compares the count with the one
    // taken before each run.
    auto const model_requests = [&] { return std::ranges::count(m_files.requests(), json("/scene-base.safetensors")); };
    struct Case {
        char const* name;
        std::function<bool(json const&)> cancel_when;
        // A run canceled in the queue asks for no file, and one canceled inside the download asks
        // once, so the broken transfer is not tried again.
        long requests;
    };
    for (auto const& item : std::vector<Case> {
             {"queued", [](json const& record) { return record["message"] == "queuedWaiting"; }, 0},
             {"in a download", [](json const& record) { return record["phase"] == "models" && record["downloadedBytes"] > 0; }, 1},
         }) {
        SCOPED_TRACE(item.name);
        // The first model arrives a byte at a time, long enough to cancel in it.
        m_files.script("/scene-base.safetensors", {.trickle_bytes = 1, .trickle_delay_ms = 100});
        open({.models = true});
        place_workflow();
        auto const requests_before = model_requests();
        prepare();
        bool canceled = false;
        auto const record = wait_for_end([&](json const& polled) {
            // The flag limits the cancel to one, though many polls may match.
            // ASSERT_TRUE(canceled) below then proves that the wanted state was really seen.
            if (!canceled && item.cancel_when(polled)) {
                canceled = true;
                call("cancel_prepare_product", product_payload());
            }
        });
        ASSERT_TRUE(canceled);
        EXPECT_EQ(record["phase"], "canceled");
        EXPECT_EQ(record["message"], "canceled");
        EXPECT_EQ(record["error"], nullptr);
        auto const logs = lines_of(record["logs"]);
        EXPECT_EQ(logs.back(), "preparationCanceledLog");
        // Exactly one such line means the cancel was logged once and no "preparationFailedLog:"
        // line came beside it.
        EXPECT_EQ(std::ranges::count_if(logs, [](auto const& line) { return line.starts_with("preparation"); }), 1);
        EXPECT_EQ(record["completedSteps"], 0);
        EXPECT_EQ(record["totalSteps"], 1);
        EXPECT_EQ(model_requests() - requests_before, item.requests);
        EXPECT_FALSE(fs::exists(engine_base() / "models/checkpoints/scene-base.safetensors"));
        // The engine was started for the run, but a canceled run does not restart it.
        EXPECT_EQ(engine_starts(), 1u);
        // The flag is gone with the run: the next run is not canceled by it,
        // and its download takes the place of any partial one.
        m_files.script("/scene-base.safetensors", {});
        EXPECT_EQ(prepare_and_wait()["phase"], "completed");
        EXPECT_EQ(read_file(engine_base() / "models/checkpoints/scene-base.safetensors"), std::string(64, 'b'));
        EXPECT_EQ(leftover_parts(engine_base()), Lines {});
    }
}

TEST_F(ProductPreparationRun, broken_node_is_repaired_once)
{
    // A lambda because data_root() needs an open application, which does not exist yet here, and
    // its folder changes with each case.
    auto const stderr_log = [&] { return (data_root() / "logs/comfyui.stderr.log").string(); };
    struct Case {
        char const* name;
        // What happens to the node's source between the two attempts.
        std::function<void()> between;
        char const* phase;
        // Three starts are the one for the run, the restart after the installation and the restart
        // after the repair. With the source gone the repair itself fails, so the third never
        // happens.
        std::size_t starts;
    };
    for (auto const& item : std::vector<Case> {
             {"fixed source", [&] { commit_node(kNodeLoads); }, "completed", 3},
             {"source gone", [&] { fs::remove_all(node_repo()); }, "failed", 2},
         }) {
        SCOPED_TRACE(item.name);
        commit_node(kNodeRaises);
        open({.node = true});
        place_workflow();
        // The manager knows why the node failed.
        write_file(engine_base() / "import-fail-info.json", R"({"body": {"scene-nodes": {"msg": "no module"}}})");
        prepare();
        bool changed = false;
        auto const record = wait_for_end([&](json const& polled) {
            // This line says that the broken source has been installed, so a change made now can
            // reach only the repair and not the first installation.
            if (!changed && contains_line(polled["logs"], "nodesInstalled:scene-nodes")) {
                changed = true;
                item.between();
            }
        });
        EXPECT_EQ(record["phase"], item.phase);
        EXPECT_EQ(engine_starts(), item.starts);
        auto const logs = lines_of(record["logs"]);
        EXPECT_TRUE(contains_line(record["logs"], "repairingMissingNodes:scene-nodes"));
        // The parts are the node, its classes, the engine's error log and the manager's entry.
        // That entry is the content of "body" written compactly, so the spaces of the file are
        // gone.
        auto const verification = fmt::format(
            "customNodeLoadFailed:scene-nodes|FakeClassA, FakeClassB|{}|{}", stderr_log(), R"({"scene-nodes":{"msg":"no module"}})");
        if (record["phase"] == "completed") {
            // If the line is missing, the range is empty and the comparison fails with a readable
            // difference.
            auto const from = std::ranges::find(logs, "nodesRepaired:scene-nodes");
            EXPECT_EQ(Lines(from, logs.end()),
                (Lines {"nodesRepaired:scene-nodes", "managerRepairDetail", "nodeVerified:scene-nodes|FakeClassA, FakeClassB",
                    "pluginInstalled"}));
            EXPECT_EQ(read_file(engine_base() / "custom_nodes/scene-nodes/__init__.py"), kNodeLoads);
            EXPECT_EQ(call("get_product_preparation_status", product_payload())["status"], "ready");
        } else {
            auto const error = record["error"].get<std::string>();
            auto const prefix = "app_state_node_verify_and_repair_failed:" + verification + "|";
            // The text after the last separator tells why the repair failed and is not fixed, so
            // the test only asks that there is some.
            EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size()) << error;
            EXPECT_EQ(logs.back(), "preparationFailedLog:" + error);
            EXPECT_FALSE(contains_line(record["logs"], "nodesRepaired:scene-nodes"));
            // The engine's own error log, named in the text, says why.
            EXPECT_NE(read_file(stderr_log()).find("Cannot import"), std::string::npos);
        }
    }
}

// The demo catalog as the fake serves it: the package comes from the demo
// service itself, and a task then runs on the prepared engine.
TEST_F(ProductPreparationRun, the_demo_package_installs_from_the_demo_service_and_a_task_on_it_saves_pictures)
{
    // start() instead of open(), so the catalog is not replaced and the package keeps its own
    // sources and its single SceneCompose class.
    start();
    auto const record = prepare_and_wait();
    ASSERT_EQ(record["phase"], "completed") << record.dump();
    EXPECT_TRUE(contains_line(record["logs"], "nodeVerified:scene-nodes|SceneCompose")) << record["logs"].dump();
    EXPECT_EQ(call("get_product_preparation_status", product_payload())["status"], "ready");
    Lines downloads;
    for (auto const& request : m_cloud.requests()) {
        if (request["path"].get<std::string>().starts_with("/downloads/demo/"))
            downloads.push_back(request["path"]);
    }
    // Sorted because the test cares which files were fetched, each exactly once, and not in what
    // order.
    std::ranges::sort(downloads);
    EXPECT_EQ(downloads,
        (Lines {"/downloads/demo/scene-base.safetensors", "/downloads/demo/scene-nodes.zip", "/downloads/demo/scene_image.zip"}));

    // Tasks are carried out by the background work, which this test has to start itself; the last
    // line stops it before the application is closed.
    auto background = m_app->state().start_background_work();
    ASSERT_TRUE(background) << background.error().message;
    auto const photo = m_folder / "photos/mug.png";
    fs::create_directories(photo.parent_path());
    // The buffer has to match the size given: 4 by 3 pixels with 3 channels need 36 bytes, all set
    // to 90.
    auto const pixels = core::image::from_pixels(std::vector<std::uint8_t>(4 * 3 * 3, 90), 4, 3, 3).value();
    ASSERT_TRUE(core::image_save::save_dynamic_image_to_path(pixels, photo).has_value());
    json const input {{"image", photo.string()}, {"engine", "flux"}, {"style", "outdoor"}, {"upscale", false}, {"output_dir", "0"}};
    auto const id = call("create_task", {{"payload", {{"productType", kProduct}, {"input", input}}}})["id"];
    // Declared outside the wait so that the last answer is still there for the checks that follow.
    json task;
    ASSERT_TRUE(velmora::testing::wait_until(
        [&] {
            task = call("get_task", {{"payload", {{"taskId", id}}}});
            // A failed task also ends the wait, so the check below reports it at once instead of
            // after 30 seconds.
            return task["status"] == "success" || task["status"] == "failed";
        },
        30s));
    ASSERT_EQ(task["status"], "success") << task.dump();

    // The package's replacements and the form's values reach the graph.
    auto const graph = velmora::testing::send_control(velmora::testing::build_control_client(), "engine", infra::http::HttpMethod::Get,
        m_app->state().config().comfyui_base_url + "/__control/last_prompt", nullptr);
    EXPECT_EQ(graph["3"]["class_type"], "SceneCompose");
    EXPECT_EQ(graph["3"]["inputs"]["engine"], "flux");
    EXPECT_EQ(graph["3"]["inputs"]["steps"], 20);
    EXPECT_EQ(graph["6"]["inputs"]["text"], "outdoor");
    // The task's id is the file name prefix in the graph, which ties the engine's pictures to this
    // task.
    EXPECT_EQ(graph["9"]["inputs"]["filename_prefix"], id);

    // The picture and its mask, by the output mapping, saved beside the photo.
    auto const& output = task["output"];
    ASSERT_EQ(output["assets"].size(), 2u) << output.dump();
    EXPECT_EQ(output["assets"][0]["node"], "9");
    EXPECT_EQ(output["assets"][0]["role"], "primary");
    EXPECT_EQ(output["assets"][1]["node"], "12");
    EXPECT_EQ(output["assets"][1]["role"], "mask");
    ASSERT_EQ(output["savedPaths"].size(), 2u) << output.dump();
    EXPECT_EQ(output["primaryPath"], output["savedPaths"][0]);
    for (auto const& saved : output["savedPaths"]) {
        fs::path const path = saved.get<std::string>();
        // The saved paths are compared with the resolved folder, since a temporary folder may be
        // reached through a symbolic link.
        EXPECT_EQ(path.parent_path(), fs::canonical(photo.parent_path()));
        auto const picture = core::image::decode_file(path);
        ASSERT_TRUE(picture) << path;
        EXPECT_EQ(picture->width(), 512);
    }
    background->stop();
}

TEST_F(ProductPreparationRun, two_requests_at_once_start_one_run)
{
    open({.models = true});
    place_workflow();
    m_seen.clear();
    std::vector<std::thread> requests;
    for (int index = 0; index < 2; ++index)
        requests.emplace_back([&] { prepare(); });
    // Both requests are answered before the polling begins, so the second has had its chance to
    // start another run.
    for (auto& request : requests)
        request.join();
    auto const record = wait_for_end();
    EXPECT_EQ(record["phase"], "completed");
    EXPECT_EQ(call("list_product_preparation_history", product_payload()).size(), 1u);
    auto const downloads = m_files.requests();
    // One history entry could still hide doubled work, so the downloads and the engine's starts
    // are counted too.
    EXPECT_EQ(std::ranges::count(downloads, json("/scene-base.safetensors")), 1) << downloads.dump();
    EXPECT_EQ(engine_starts(), 1u);
}

TEST_F(ProductPreparationRun, a_run_cut_off_by_the_shutdown_is_failed_at_the_next_start)
{
    // The run stops writing while it waits for the model's second byte, as a
    // killed process would; two live applications never share the database.
    m_files.script("/scene-base.safetensors", {.trickle_bytes = 1, .trickle_delay_ms = 1500});
    open({.models = true});
    place_workflow();
    prepare();
    // The first byte shows that the run is inside the download; the next one is 1.5 seconds away,
    // so nothing moves in the meantime.
    ASSERT_TRUE(velmora::testing::wait_until([&] { return progress()["downloadedBytes"] == 1; }, 30s)) << progress().dump();
    // Gives writes of that first byte time to finish, and 100 ms lies well inside the pause of
    // 1500 ms.
    std::this_thread::sleep_for(100ms);
    auto const cut_off = progress();

    // The next launch finds the record still saying "running".
    auto const next = m_app->open_again();
    auto const dispatcher = make_dispatcher(*next);
    auto const record = call_on(*dispatcher, "get_product_preparation_progress", product_payload());
    // The same run id shows that the old record was closed as failed and not replaced by a new
    // one.
    EXPECT_EQ(record["runId"], cut_off["runId"]);
    EXPECT_EQ(record["running"], false);
    EXPECT_EQ(record["phase"], "failed");
    EXPECT_EQ(record["message"], kInterruptedMessage);
    EXPECT_EQ(record["error"], "preparation interrupted by application shutdown");
    auto const history = call_on(*dispatcher, "list_product_preparation_history", product_payload());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["phase"], "failed");
    EXPECT_EQ(history[0]["running"], false);
    // A record left as running would make the product look busy, so the status has to have moved
    // on as well.
    EXPECT_NE(call_on(*dispatcher, "get_product_preparation_status", product_payload())["status"], "preparing");
}

} // namespace
} // namespace velmora::app
