/*
 * Runs whole product preparations through request_preparation against fake servers and a fake
 * runtime, then checks the stored record, its log lines, the server launches and the files on
 * disk. A test registers its packages, puts in place whatever should count as installed already,
 * and calls prepare. The spawner given to prepare decides what becomes of the job: run inline,
 * held back, dropped, refused or started in a JobGroup. After an inline run the test can assert at
 * once, while the JobGroup tests have to wait on the record.
 */
#include "core/preparation/preparation_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "support/cloud_fake.h"
#include "support/comfyui_fake.h"
#include "support/file_server_fake.h"
#include "support/preparation_fixture.h"
#include "support/prompt_bound.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velmora::testing::wait_until;
using velmora::testing::write_file;
using Lines = std::vector<std::string>;

// The two lines one healthy check of the torch stack adds to a log. Expected logs repeat them for
// each check, so a check added to or dropped from a run breaks the comparison.
Lines const kStackHealthy {"validatingTorchStack", "torchStackHealthy"};

Lines concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs the job on the calling thread, so the run has ended by the time prepare returns. The job
// gets a default-constructed argument, so no stop request reaches it.
AppResult<void> run_inline(infra::background::Job work)
{
    work({});
    return {};
}

class PreparationRun : public velmora::testing::PreparationFixture {
protected:
    json package(std::string const& id) const { return velmora::testing::local_package_json(id, "local." + id); }
    // Places the workflow file where the package's source entry expects it, so the run finds it
    // present and plans no workflow step. The file's content does not matter here.
    void install_workflow_of(std::string const& id) const
    {
        write_file(m_root / "data" / "product-packages" / ("entry-" + id) / "workspace.json", "{}");
    }
    // Also writes the source folder that the returned manifest points to. The Python file maps no
    // classes itself; the classes to verify come from the manifest alone.
    json local_dir_node(std::string id, std::vector<std::string> classes) const
    {
        write_file(m_root / "sources" / id / "__init__.py", "NODE_CLASS_MAPPINGS = {}\n");
        return {{"id", id}, {"nodeClasses", std::move(classes)},
            {"sources", json::array({{{"type", "local_dir"}, {"value", (m_root / "sources" / id).string()}}})}};
    }
    // The request itself is expected to succeed in each use, even when a run is already going or
    // the spawner returns an error. Such outcomes show in the record, not in this result.
    void prepare(std::string_view type, ThreadSpawner const& spawn = run_inline) const
    {
        EXPECT_TRUE(request_preparation(services(), type, spawn)) << type;
    }
    // A product without a record counts as not ended, so this can be polled from the moment of the
    // request.
    bool ended(std::string_view type) const
    {
        auto const found = preparation().get_progress(type);
        return found && !found->running;
    }
    // Compares the complete log, so an extra, missing or reordered line fails the test. The
    // record's error is added to the phase message, which shows the cause when a run failed
    // unexpectedly.
    void expect_ended(std::string_view type, PreparationPhase phase, std::uint32_t completed, std::uint32_t total, Lines const& logs) const
    {
        auto const progress = record(type);
        EXPECT_FALSE(progress.running) << type;
        EXPECT_EQ(phase_text(progress.phase), phase_text(phase)) << type << " " << progress.error.value_or("");
        EXPECT_EQ(std::pair(progress.completed_steps, progress.total_steps), std::pair(completed, total)) << type;
        EXPECT_EQ(progress.logs, logs) << type;
    }
};

TEST_F(PreparationRun, NothingMissingCompletesWithoutARestart)
{
    use_packages({package("plain")});
    install_workflow_of("plain");
    prepare("local.plain");
    // With nothing to install the total is still 1 and no step is counted as completed. The local
    // run's log starts at the resource check, so the earlier "queuedWaiting" line is gone from it.
    expect_ended(
        "local.plain", PreparationPhase::Completed, 0, 1, concat({{"checkingMissingResources"}, kStackHealthy, {"pluginInstalled"}}));
    EXPECT_EQ(record("local.plain").message, "pluginInstalled");
    // The one launch is the start needed for the checks.
    EXPECT_EQ(server_launches().size(), 1u);

    // The cloud product goes from queued straight to done: its log has neither a resource check
    // nor a stack check.
    prepare("cloud.a");
    expect_ended("cloud.a", PreparationPhase::Completed, 0, 1, {"queuedWaiting", "pluginInstalled"});
}

TEST_F(PreparationRun, EnvironmentAloneRestartsWithTheVariablesAndLogsOnlyTheirNames)
{
    velmora::testing::CloudFake cloud;
    auto const entry = [](std::string key, std::string value, bool enabled) {
        return json {{"scopeType", "global"}, {"scopeRef", ""}, {"envKey", std::move(key)}, {"valueTemplate", std::move(value)},
            {"enabled", enabled}, {"updatedAt", 1}};
    };
    // C_ROOT appears twice to show which entry wins, and D_OFF is disabled and must not reach the
    // server.
    cloud.control(infra::http::HttpMethod::Put, "/__control/products/runtime-env-configs",
        json::array({entry("A_TOKEN", "cloud", true), entry("C_ROOT", "${runtimeRoot}/c", true), entry("D_OFF", "x", false),
            entry("C_ROOT", "${runtimeRoot}/later", true)}));
    m_config.cloud_api_base_url = cloud.api_base_url();
    auto env_only = package("env");
    // A_TOKEN is also set by the cloud with another value, which puts the two origins in conflict.
    env_only["runtime"]["env"] = {{"B_DIR", "${dataRoot}/b"}, {"A_TOKEN", "tok-9f3e-secret"}};
    use_packages({env_only});
    // The cloud address has to be configured before this call, and the sync has to come before the
    // run, which works with the stored entries.
    ASSERT_TRUE(services().products.sync_runtime_env_configs_from_cloud());
    install_workflow_of("env");
    prepare("local.env");
    // The log names the package's own variables. C_ROOT comes from the cloud and is not listed,
    // although the server receives it.
    expect_ended("local.env", PreparationPhase::Completed, 1, 1,
        concat({{"checkingMissingResources"}, kStackHealthy, {"runtimeEnvApplied:A_TOKEN, B_DIR", "pluginInstalled"}}));
    auto const launches = server_launches();
    // The first launch serves the checks, and the second is the restart that carries the
    // variables.
    ASSERT_EQ(launches.size(), 2u);
    auto const& env = launches[1]["env"];
    EXPECT_EQ(env["A_TOKEN"], "tok-9f3e-secret") << "the package's value wins";
    EXPECT_EQ(env["B_DIR"], (m_root / "data" / "b").string());
    EXPECT_EQ(env["C_ROOT"], (runtime_root() / "later").string()) << "the later cloud entry wins";
    EXPECT_FALSE(env.contains("D_OFF"));
    auto const stored = preparation().repository().list_history("local.env").value();
    ASSERT_EQ(stored.size(), 1u);
    // The search is for the start of the token value, so a shortened copy in the stored history
    // would be found as well.
    EXPECT_EQ(core::json_table::write_json(stored[0]).dump().find("tok-9f3e"), std::string::npos);
}

TEST_F(PreparationRun, WorkflowAndTwoModelsAreTwoStepsInOrder)
{
    velmora::testing::TempDir served;
    write_file(served / "wf.json", R"({"graph":1})");
    write_file(served / "m1.bin", "one");
    write_file(served / "m2.bin", "two");
    velmora::testing::FileServerFake files(served.path());
    // Sending one byte every 60 ms stretches each download far beyond the watcher's 2 ms pause:
    // the 11 bytes of wf.json alone take more than half a second. Without this a status could pass
    // between two reads.
    for (auto const* path : {"/wf.json", "/m1.bin", "/m2.bin"})
        files.script(path, {.trickle_bytes = 1, .trickle_delay_ms = 60});
    auto const direct = [&](char const* path) { return json::array({{{"type", "direct"}, {"value", files.url(path)}}}); };
    auto models = package("models");
    models["workflow"]["sources"] = direct("/wf.json");
    models["dependencies"]["models"] = {{{"id", "m1"}, {"path", "checkpoints/m1.bin"}, {"sources", direct("/m1.bin")}},
        {{"id", "m2"}, {"path", "loras/m2.bin"}, {"sources", direct("/m2.bin")}}};
    use_packages({models});

    // The record as the web UI's polling sees it: each step's status line.
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> seen;
    std::atomic<bool> done = false;
    // The run occupies the test's own thread, so the polling needs another. Only this thread
    // touches seen until the join, so the list needs no lock.
    std::thread watcher([&] {
        // One more read after the run ends, so the last state is always seen.
        for (bool last = false; !last;) {
            // The flag is read before the record. When it is found set, the read that follows is
            // certain to come after the end of the run.
            last = done;
            if (auto now = preparation().get_progress("local.models")) {
                auto state = std::tuple(now->message, now->completed_steps, now->total_steps);
                if (seen.empty() || seen.back() != state)
                    seen.push_back(state);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    prepare("local.models");
    done = true;
    watcher.join();

    // Both models share one step, so the workflow and the models make a total of 2.
    expect_ended("local.models", PreparationPhase::Completed, 2, 2,
        concat({{"checkingMissingResources"}, kStackHealthy, {"workflowInstalled:wf", "modelsInstalled:m1, m2", "pluginInstalled"}}));
    // The total starts at 1 while the run is queued and becomes 2 once the run has started. The
    // completed count rises to 1 as the models begin, which is when the workflow is finished.
    EXPECT_EQ(seen,
        (std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> {{"queuedWaiting", 0, 1}, {"started", 0, 2},
            {"installingWorkflow:wf", 0, 2}, {"installingModels", 1, 2}, {"pluginInstalled", 2, 2}}));
    EXPECT_EQ(velmora::testing::read_file(m_root / "data/product-packages/entry-models/workspace.json"), R"({"graph":1})");
    EXPECT_EQ(velmora::testing::read_file(runtime_root() / "comfyui/models/loras/m2.bin"), "two");
    // New workflow and model files do not cause a restart, so the start for the checks is the only
    // one.
    EXPECT_EQ(server_launches().size(), 1u);
}

TEST_F(PreparationRun, PythonPackagesGoBeforeNodesAsOneStepAndAloneAsTheirOwn)
{
    auto const missing_python = [](std::string id) { return json {{"id", id}, {"installStrategy", "pip"}, {"version", "1.0"}}; };
    auto with_nodes = package("nodes");
    with_nodes["dependencies"]["pythonPackages"] = json::array({missing_python("fakepkg")});
    with_nodes["dependencies"]["customNodes"] = json::array({local_dir_node("n", {"KSampler"})});
    auto alone = package("alone");
    alone["dependencies"]["pythonPackages"] = json::array({missing_python("otherpkg")});
    use_packages({with_nodes, alone});
    install_workflow_of("nodes");
    install_workflow_of("alone");

    {
        // The web UI's readiness polls probe the runtime all along the run.
        std::atomic<bool> done = false;
        // Calls status from a second thread during the whole run, so that a probe can fall into
        // the shutdown, the install and the restart. The expected log and launch count below must
        // hold regardless.
        std::thread poller([&] {
            while (!done) {
                (void)runtime().status();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        prepare("local.nodes");
        done = true;
        poller.join();
    }
    // The lines of one package install in order. The server goes down first, and the stack is
    // checked twice, once before and once after the line that reports the packages as installed.
    auto const python_install = [](std::string const& id) {
        return concat({{"shuttingDownComfyuiForPython", "installingPythonOrdered:" + id, "installingPythonPackage:" + id + "==1.0"},
            kStackHealthy, {"pythonPackagesInstalled:" + id}, kStackHealthy});
    };
    // The server is shut down for the nodes before the Python packages are installed, and the node
    // follows only after them.
    expect_ended("local.nodes", PreparationPhase::Completed, 2, 2,
        concat({{"checkingMissingResources"}, kStackHealthy, {"shuttingDownComfyuiForNodes"}, python_install("fakepkg"),
            {"nodeRequirementsSkipped:n", "nodesInstalled:n", "nodeVerified:n|KSampler", "pluginInstalled"}}));
    EXPECT_TRUE(fs::exists(nodes_root() / "n" / "__init__.py"));
    // One launch for the checks and one after both installs: the packages and the node share a
    // single restart.
    EXPECT_EQ(server_launches().size(), 2u);
    EXPECT_EQ(pip_installs().size(), 1u);

    prepare("local.alone");
    expect_ended("local.alone", PreparationPhase::Completed, 1, 1,
        concat({{"checkingMissingResources"}, kStackHealthy, python_install("otherpkg"), {"pluginInstalled"}}));
    // The server left running by the first run serves the checks, so this run adds just its one
    // restart.
    EXPECT_EQ(server_launches().size(), 3u);
}

TEST_F(PreparationRun, ANodeThatStillFailsAfterTheRepairEndsTheRunWithTheVerificationOrBothTexts)
{
    auto const comfyui = runtime_root() / "comfyui";
    auto const stderr_log = (m_root / "data" / "logs" / "comfyui.stderr.log").string();
    // One broken node per case. The starts field counts the server starts during that case's run.
    struct Case {
        std::string id;
        // Python run by the node at import, before it raises.
        std::string on_import;
        std::string error;
        Lines logs_after_verification;
        std::size_t starts;
    };
    // The parts are the node id, the class that did not load, the path of the server's error log
    // and a JSON object with null for the missing class.
    auto const failed_verification = "customNodeLoadFailed:n|FakeClassA|" + stderr_log + R"(|{"FakeClassA":null})";
    auto const source_of = [&](std::string const& id) { return m_root / "sources" / id; };
    // "stays" fails again after a repair that worked, so it takes three starts: for the checks,
    // after the install and after the repair. In "gone" the repair itself fails, so the third
    // start does not happen and the error holds both texts. The path is dumped as JSON to get a
    // quoted and escaped string literal for the Python line.
    for (auto const& item : std::vector<Case> {
             {"stays", "", failed_verification,
                 concat(
                     {{"repairingMissingNodes:n"}, kStackHealthy, {"nodeRequirementsSkipped:n", "nodesRepaired:n", "managerRepairDetail"}}),
                 3},
             // The node removes its own source: the repair cannot reinstall it.
             {"gone", "import shutil; shutil.rmtree(" + json(source_of("gone").string()).dump() + ")\n",
                 "app_state_node_verify_and_repair_failed:" + failed_verification
                     + "|failed to install custom node n: source path does not exist: " + source_of("gone").string(),
                 concat({{"repairingMissingNodes:n"}, kStackHealthy}), 2},
         }) {
        write_file(source_of(item.id) / "__init__.py", item.on_import + "raise ImportError('fake dependency missing')\n");
        auto broken = package(item.id);
        broken["dependencies"]["customNodes"] = json::array({{{"id", "n"}, {"nodeClasses", {"FakeClassA"}},
            {"sources", json::array({{{"type", "local_dir"}, {"value", source_of(item.id).string()}}})}}});
        use_packages({broken});
        install_workflow_of(item.id);
        // The counter goes on across the cases, so each case compares the difference.
        auto const starts_before = velmora::testing::fake_start_count(comfyui);
        auto const type = "local." + item.id;
        prepare(type);
        auto const progress = record(type);
        EXPECT_EQ(progress.phase, PreparationPhase::Failed) << type;
        EXPECT_EQ(progress.error, item.error) << type;
        // The lines up to the install are left out, and the comparison begins right after
        // "nodesInstalled:n". The assertion has to come before verification + 1 is used.
        auto const verification = std::ranges::find(progress.logs, "nodesInstalled:n");
        ASSERT_NE(verification, progress.logs.end()) << type;
        EXPECT_EQ(
            Lines(verification + 1, progress.logs.end()), concat({item.logs_after_verification, {"preparationFailedLog:" + item.error}}))
            << type;
        EXPECT_EQ(velmora::testing::fake_start_count(comfyui) - starts_before, item.starts) << type;
        (void)runtime().shutdown_completely();
        // Both cases install a node with the id "n". Its folder is removed, after the server has
        // been shut down, so that the next case starts without it.
        fs::remove_all(nodes_root() / "n");
    }
}

TEST_F(PreparationRun, CancelWhileQueuedEndsAtTheFirstCheckOrCompletesWithNothingToDo)
{
    auto missing = package("missing");
    missing["workflow"]["sources"] = json::array({{{"type", "local_file"}, {"value", (m_root / "nowhere.json").string()}}});
    use_packages({missing, package("plain")});
    install_workflow_of("plain");
    // The same cancel has two outcomes. With a workflow still to install, the run stops before its
    // first step; with nothing to install, it completes.
    for (auto const& [type, phase, logs] : std::vector<std::tuple<std::string, PreparationPhase, Lines>> {
             {"local.missing", PreparationPhase::Canceled,
                 concat({{"checkingMissingResources"}, kStackHealthy, {"preparationCanceledLog"}})},
             {"local.plain", PreparationPhase::Completed, concat({{"checkingMissingResources"}, kStackHealthy, {"pluginInstalled"}})},
         }) {
        // The spawner stores the job without running it, which keeps the run queued until held is
        // called. That gives the test a fixed point for the cancel.
        infra::background::Job held;
        prepare(type, [&](infra::background::Job work) -> AppResult<void> {
            held = std::move(work);
            return {};
        });
        preparation().request_cancel(type);
        EXPECT_EQ(record(type).message, "cancelRequested");
        held({});
        expect_ended(type, phase, 0, 1, logs);
        EXPECT_TRUE(preparation().ensure_not_canceled(type)) << "the run's end clears the flag";
    }

    // A cancel left from before the request does not stop the new run.
    preparation().request_cancel("local.missing");
    // The source file does not exist, so the run has to fail. Ending as Failed and not as Canceled
    // shows that the new request dropped the old cancel.
    prepare("local.missing");
    auto const failed = record("local.missing");
    EXPECT_EQ(failed.phase, PreparationPhase::Failed);
    EXPECT_EQ(std::ranges::count_if(failed.logs, [](auto const& line) { return line.starts_with("preparationFailedLog:"); }), 1);
}

TEST_F(PreparationRun, SimultaneousRequestsStartOneRunAndARunningRecordIsLeftAlone)
{
    use_packages({package("any")});
    std::atomic<int> spawned = 0;
    // Counts the job and discards it, so the record stays queued and running for the rest of the
    // test.
    auto const count = [&](infra::background::Job) -> AppResult<void> {
        ++spawned;
        return {};
    };
    std::vector<std::thread> requests;
    for (int i = 0; i < 8; ++i)
        requests.emplace_back([&] { prepare("local.any", count); });
    for (auto& request : requests)
        request.join();
    // Eight requests compete, and just one may find the product idle and start a run.
    EXPECT_EQ(spawned, 1);
    preparation().request_cancel("local.any");
    auto const queued = record("local.any");
    // A request during a run changes nothing, not even the pending cancel. That differs from a
    // request for an idle product, which clears an old one.
    prepare("local.any", count);
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(record("local.any"), queued);
    EXPECT_FALSE(preparation().ensure_not_canceled("local.any")) << "the run's cancel request stands";
}

TEST_F(PreparationRun, AThreadThatCannotStartFailsTheRecord)
{
    use_packages({package("any")});
    // The record already exists when the spawner is called, so its error has to be written there.
    // Otherwise the product would stay marked as running with no job behind it.
    prepare("local.any", [](infra::background::Job) -> AppResult<void> { return app_error("failed to spawn thread: out of threads"); });
    auto const progress = record("local.any");
    EXPECT_FALSE(progress.running);
    EXPECT_EQ(progress.phase, PreparationPhase::Failed);
    EXPECT_EQ(progress.error, "failed to spawn thread: out of threads");
    EXPECT_EQ(progress.logs, (Lines {"queuedWaiting", "preparationFailedLog:failed to spawn thread: out of threads"}));
}

TEST_F(PreparationRun, AStopRequestEndsWaitingAndDownloadingRunsLeavingTheirRecordsRunning)
{
    velmora::testing::TempDir served;
    // At one byte every 1.5 s the 64 bytes would take about 96 s.
    write_file(served / "m.bin", std::string(64, 'm'));
    velmora::testing::FileServerFake files(served.path());
    // A byte every 1.5 s: the download would outlast the test by far.
    files.script("/m.bin", {.trickle_bytes = 1, .trickle_delay_ms = 1500});
    auto downloading = package("downloading");
    downloading["dependencies"]["models"]
        = {{{"id", "m"}, {"path", "checkpoints/m.bin"}, {"sources", json::array({{{"type", "direct"}, {"value", files.url("/m.bin")}}})}}};
    use_packages({downloading, package("waiting")});
    install_workflow_of("downloading");
    install_workflow_of("waiting");
    infra::background::JobGroup runs("preparation runs");
    auto const in_group = [&](infra::background::Job work) { return runs.start(std::move(work)); };
    prepare("local.downloading", in_group);
    // Waits for the first byte, so that the download is under way and the install lock is taken
    // before the second run is queued. The next byte is 1.5 s away, which leaves the polling time
    // to see the value 1.
    ASSERT_TRUE(wait_until([&] { return record("local.downloading").downloaded_bytes == 1; }, std::chrono::seconds(30)));
    // Queued behind the install lock the first run holds.
    prepare("local.waiting", in_group);

    auto const stopping = std::chrono::steady_clock::now();
    // Both jobs are still alive at this point, the downloading one and the one waiting for the
    // lock, hence 2.
    EXPECT_EQ(runs.stop_and_join(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, velmora::testing::kPromptBound);
    // As after a killed process: the next start marks both interrupted.
    auto const cut_off = record("local.downloading");
    // A stop is neither a failure nor a cancel: the record keeps its phase and gets no error.
    EXPECT_TRUE(cut_off.running);
    EXPECT_EQ(cut_off.phase, PreparationPhase::Models);
    EXPECT_FALSE(cut_off.error.has_value());
    auto const waiting = record("local.waiting");
    EXPECT_TRUE(waiting.running);
    EXPECT_EQ(waiting.message, "queuedWaiting");
    // One byte had arrived, but the model must not appear under its final name.
    EXPECT_FALSE(fs::exists(runtime_root() / "comfyui/models/checkpoints/m.bin"));
}

TEST_F(PreparationRun, RunsOfTwoProductsWaitForEachOtherAndACanceledWaiterNeverStarts)
{
    std::vector<json> packages;
    for (auto const* id : {"first", "second", "waiter"}) {
        auto env = package(id);
        // Each package has a variable of its own, so the environment of a launch tells which run
        // caused it.
        env["runtime"]["env"] = {{std::string("VAR_") + id, id}};
        packages.push_back(env);
        install_workflow_of(id);
    }
    use_packages(packages);
    infra::background::JobGroup runs("preparation runs");
    auto const in_group = [&](infra::background::Job work) { return runs.start(std::move(work)); };
    {
        // The test holds the install lock itself, so all three runs have to queue. The enclosing
        // block releases it once the waiter has been canceled.
        std::unique_lock held(preparation_install_lock());
        for (auto const* type : {"local.first", "local.second", "local.waiter"})
            prepare(type, in_group);
        ASSERT_TRUE(wait_until([&] {
            return std::ranges::all_of(std::array {"local.first", "local.second", "local.waiter"},
                [&](char const* type) { return record(type).message == "queuedWaiting"; });
        }));
        preparation().request_cancel("local.waiter");
        // The waiter ends while the lock is still held, so a waiting run notices a cancel without
        // getting the lock first.
        ASSERT_TRUE(wait_until([&] { return ended("local.waiter"); }));
        EXPECT_EQ(record("local.first").message, "queuedWaiting");
        EXPECT_EQ(record("local.second").message, "queuedWaiting");
        // No run may start the server before it has the lock.
        EXPECT_TRUE(server_launches().empty());
    }
    // With the lock free the two remaining runs go one after the other, which is why the time
    // allowed is longer.
    ASSERT_TRUE(wait_until([&] { return ended("local.first") && ended("local.second"); }, std::chrono::seconds(60)));
    // This run did not get as far as the resource check, so its log still begins with the queued
    // line.
    expect_ended("local.waiter", PreparationPhase::Canceled, 0, 1, {"queuedWaiting", "cancelRequestedShort", "preparationCanceledLog"});
    EXPECT_EQ(record("local.first").phase, PreparationPhase::Completed);
    EXPECT_EQ(record("local.second").phase, PreparationPhase::Completed);
    // One start, then one restart per run, each with that run's variables
    // only: neither run changed the runtime while the other used it.
    auto const launches = server_launches();
    ASSERT_EQ(launches.size(), 3u);
    std::vector<std::string> launched_with;
    // Skips the first launch, which is the start for the checks. A launch that carried the
    // variables of two runs would add two names and make the list too long.
    for (auto const& launch : std::span(launches).subspan(1)) {
        for (auto const* name : {"VAR_first", "VAR_second", "VAR_waiter"}) {
            if (launch["env"].contains(name))
                launched_with.emplace_back(name);
        }
    }
    // Which of the two runs gets the lock first is not fixed, so the names are sorted before the
    // comparison.
    std::ranges::sort(launched_with);
    EXPECT_EQ(launched_with, (std::vector<std::string> {"VAR_first", "VAR_second"}));
}

} // namespace
} // namespace velmora::core::preparation
