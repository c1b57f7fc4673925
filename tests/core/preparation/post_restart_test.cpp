/*
 * Exercises the check of custom nodes after a runtime restart and the repair that reinstalls the
 * broken ones. The tests describe local packages as JSON, queue a progress record, call
 * verify_post_restart or attempt_manager_repair, and compare the answer with the record's logs and
 * the state of the runtime. Queuing has to come before the call wherever logs_after_queue is used,
 * since that helper drops the first line. A fake engine stands behind the runtime and can be told
 * over HTTP to answer a path with a given status.
 */
#include "core/preparation/post_restart.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "infra/runtime/runtime_texts.h"
#include "support/comfyui_fake.h"
#include "support/fake_control.h"
#include "support/preparation_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velmora::testing::error_of;
using Lines = std::vector<std::string>;

json node(std::string id, std::vector<std::string> classes, json sources = json::array())
{
    return {{"id", std::move(id)}, {"nodeClasses", std::move(classes)}, {"sources", std::move(sources)}};
}

// The product type is the id with "local." in front, so the package "two" is addressed as
// "local.two" in the calls.
json package_with_nodes(std::string const& id, std::vector<json> nodes)
{
    auto package = velmora::testing::local_package_json(id, "local." + id);
    package["dependencies"]["customNodes"] = std::move(nodes);
    return package;
}

class PostRestart : public velmora::testing::PreparationFixture {
protected:
    // The record's log lines after the queued line.
    Lines logs_after_queue(std::string_view type) const
    {
        // Works on a copy, so the stored record keeps its queued line. The record must hold at
        // least one line, because erasing the first element of an empty vector is undefined.
        auto logs = record(type).logs;
        logs.erase(logs.begin());
        return logs;
    }
    void start_runtime() { ASSERT_TRUE(runtime().ensure_started()) << runtime().status()->message.value_or(""); }
    void script_engine(std::string path, int status, std::string body) const
    {
        // The request goes to the engine itself, so the runtime has to be started before a script
        // can be set.
        velmora::testing::send_control(velmora::testing::build_control_client(), "engine", infra::http::HttpMethod::Post,
            m_config.comfyui_base_url + "/__control/script", {{"path", std::move(path)}, {"status", status}, {"body", std::move(body)}});
    }
    std::string stderr_log() const { return (m_root / "data" / "logs" / "comfyui.stderr.log").string(); }
};

TEST_F(PostRestart, CloudProductVerifiesAndHasNothingToRepairWithoutTouchingTheRuntime)
{
    EXPECT_TRUE(verify_post_restart(services(), "cloud.a"));
    // value_or(true) turns an error into true, which fails the comparison; only a real answer of
    // false passes.
    EXPECT_EQ(attempt_manager_repair(services(), "cloud.a").value_or(true), false);
    EXPECT_FALSE(runtime().holds_child());
    EXPECT_EQ(error_of(verify_post_restart(services(), "nobody")), "product not found: nobody");
}

TEST_F(PostRestart, StoppedRuntimeFailsWithTheNodeTableErrorBeforeAnyNode)
{
    // KSampler is a class the running engine knows, so the errors below come from the stopped
    // runtime and not from the node.
    use_packages({package_with_nodes("p", {node("n", {"KSampler"})})});
    preparation().queue_progress("local.p", kMessageQueuedWaiting);
    EXPECT_EQ(error_of(verify_post_restart(services(), "local.p")), infra::runtime::kErrorNotHealthy);
    EXPECT_EQ(error_of(attempt_manager_repair(services(), "local.p")), infra::runtime::kErrorNotHealthy);
    EXPECT_EQ(logs_after_queue("local.p"), Lines {});
}

TEST_F(PostRestart, VerificationLogsLoadedNodesAndReportsTheFirstBrokenOne)
{
    // Nodes are checked in package order up to the first broken one. In "partial", ok is logged,
    // part fails, and later is never reached although MissingC is absent too. The error for part
    // lists MissingA and MissingB but leaves out KSampler, which did load. Nodes without classes
    // pass without a log line.
    use_packages({
        package_with_nodes("empty", {node("none", {}), node("alsoNone", {})}),
        package_with_nodes("two", {node("n1", {"KSampler", "SaveImage"}), node("n2", {"LoadImage"})}),
        package_with_nodes(
            "partial", {node("ok", {"KSampler"}), node("part", {"MissingA", "KSampler", "MissingB"}), node("later", {"MissingC"})}),
        package_with_nodes("managerDown", {node("part", {"KSampler", "MissingA"})}),
        package_with_nodes("imported", {node("real", {"FakeClassA", "FakeClassB"}), node("broken", {"FakeClassC"})}),
    });
    // Both nodes must be in place before the runtime starts, because custom nodes are loaded at
    // startup. The broken one is on disk but fails to import, so its class is missing from the
    // engine.
    velmora::testing::write_fake_custom_node(runtime_root() / "comfyui", "real", {"FakeClassA", "FakeClassB"});
    velmora::testing::write_fake_custom_node(runtime_root() / "comfyui", "broken", {"FakeClassC"}, true);
    start_runtime();
    struct Case {
        std::string type;
        std::string error;
        Lines logs;
        int manager_status = 200;
    };
    // The last part of the error is the manager's answer about failed imports. If the manager
    // replies with status 500, that part stays empty and the text ends with a bar. That case comes
    // last, so its script can't affect the others.
    for (auto const& item : std::vector<Case> {
             {"local.empty", "<success>", {}},
             {"local.two", "<success>", {"nodeVerified:n1|KSampler, SaveImage", "nodeVerified:n2|LoadImage"}},
             {"local.partial", "customNodeLoadFailed:part|MissingA, MissingB|" + stderr_log() + R"(|{"MissingA":null,"MissingB":null})",
                 {"nodeVerified:ok|KSampler"}},
             {"local.imported", "customNodeLoadFailed:broken|FakeClassC|" + stderr_log() + R"(|{"FakeClassC":null})",
                 {"nodeVerified:real|FakeClassA, FakeClassB"}},
             {"local.managerDown", "customNodeLoadFailed:part|MissingA|" + stderr_log() + "|", {}, 500},
         }) {
        if (item.manager_status != 200)
            script_engine("/v2/customnode/import_fail_info_bulk", item.manager_status, R"({"error":"down"})");
        preparation().queue_progress(item.type, kMessageQueuedWaiting);
        EXPECT_EQ(error_of(verify_post_restart(services(), item.type)), item.error) << item.type;
        EXPECT_EQ(logs_after_queue(item.type), item.logs) << item.type;
    }
    EXPECT_NE(velmora::testing::read_file(stderr_log()).find("Cannot import"), std::string::npos) << "the path names the real log";
}

TEST_F(PostRestart, RepairReinstallsBrokenNodesAndLeavesTheRuntimeStopped)
{
    // The source defines no classes at all, and the repair of "gone" still answers true. It
    // reports that the reinstall worked, not that MissingA loads afterwards.
    velmora::testing::write_file(m_root / "node-source" / "__init__.py", "NODE_CLASS_MAPPINGS = {}\n");
    json const local_dir = json::array({{{"type", "local_dir"}, {"value", (m_root / "node-source").string()}}});
    use_packages({
        package_with_nodes("healthy", {node("fine", {"KSampler"})}),
        package_with_nodes("unfixable", {node("fine", {"KSampler"}), node("bad", {"MissingA"})}),
        package_with_nodes("fixable", {node("gone", {"MissingA"}, local_dir)}),
    });
    struct Case {
        std::string type;
        std::string answer;
        Lines logs;
        bool runtime_stopped;
    };
    // These two lines come before the reinstall in both repairs, even in the one that then fails
    // for lack of a source.
    auto const stack_check = Lines {"validatingTorchStack", "torchStackHealthy"};
    for (auto const& item :
        std::vector<Case> {
            {"local.healthy", "false", {}, false},
            {"local.unfixable", "customNodeMissingSource:bad", {"repairingMissingNodes:bad", stack_check[0], stack_check[1]}, true},
            {"local.fixable", "true",
                {"repairingMissingNodes:gone", stack_check[0], stack_check[1], "nodeRequirementsSkipped:gone", "nodesRepaired:gone"}, true},
        }) {
        // A repair that found broken nodes leaves the runtime stopped, whether it succeeded or
        // not, so each case has to start it again.
        start_runtime();
        // Taken before the repair, so that the healthy case can prove the same process is still
        // running and not merely a restarted one.
        auto const pid = runtime().managed_pid();
        preparation().queue_progress(item.type, kMessageQueuedWaiting);
        auto const repaired = attempt_manager_repair(services(), item.type);
        // Folds the three outcomes, true, false and an error, into one text for the table.
        EXPECT_EQ(repaired ? (*repaired ? "true" : "false") : repaired.error().message, item.answer) << item.type;
        EXPECT_EQ(logs_after_queue(item.type), item.logs) << item.type;
        EXPECT_EQ(!velmora::testing::comfyui_answers(m_config.comfyui_base_url), item.runtime_stopped) << item.type;
        if (!item.runtime_stopped) {
            EXPECT_EQ(runtime().managed_pid(), pid) << item.type;
        }
    }
    EXPECT_TRUE(fs::exists(nodes_root() / "gone" / "__init__.py"));
}

TEST_F(PostRestart, RepairMarkKeepsTheStepCounts)
{
    mark_manager_repair_started(preparation(), "fresh");
    // Gives "counted" a record with 2 of 5 steps and the current item "m". The mark must keep the
    // counts but clear the item; "fresh" has no record yet and gets 0 of 1.
    preparation().update_progress("counted", PreparationPhase::Models, "m", 2, 5, "installingModels");
    mark_manager_repair_started(preparation(), "counted");
    for (auto const& [type, steps, logs] : std::vector<std::tuple<std::string, std::pair<std::uint32_t, std::uint32_t>, Lines>> {
             {"fresh", {0, 1}, {"managerRepairDetail"}},
             {"counted", {2, 5}, {"managerRepairDetail"}},
         }) {
        auto const progress = record(type);
        EXPECT_EQ(progress.phase, PreparationPhase::RestartRuntime) << type;
        EXPECT_EQ(progress.message, "managerRestarting") << type;
        EXPECT_EQ(progress.current_item, std::nullopt) << type;
        EXPECT_EQ(std::pair(progress.completed_steps, progress.total_steps), steps) << type;
        EXPECT_EQ(progress.logs, logs) << type;
        EXPECT_TRUE(progress.running) << type;
    }
}

TEST(PrepMsg, CustomNodeLoadFailedJoinsFourPartsWithBars)
{
    // An empty last part keeps its bar, so the text always splits into the same four parts.
    EXPECT_EQ(
        prep_msg::custom_node_load_failed("n", "A, B", "/l/comfyui.stderr.log", ""), "customNodeLoadFailed:n|A, B|/l/comfyui.stderr.log|");
}

} // namespace
} // namespace velmora::core::preparation
