// One pass of the web UI's precise-video pipeline follower at 100,000 tasks
// (200 of them pipeline pre-analysis tasks, 50 of those without a precise
// task) over the headless shell, making the follower's command calls. Each
// pass's time is that of its calls; beside it the sqlite3 CLI running the same
// reads as JSON on the same store in one process (sqlite3_ms), the ratio, and
// the served process's RSS after the benchmark's passes (rss_after_mb).
//   follower_pass             a pass after the first: the tasks created since
//                             the newest one of the previous pass (less a
//                             minute), then the waiting pre-analysis tasks read
//                             at once
//   follower_pass_first       the first pass of a web UI run: every task searched
//   follower_pass_whole_list  the pass before: a whole-list sync, then every
//                             task searched

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "baseline_counters.h"
#include "core/base/task.h"
#include "infra/db/task_row.h"
#include "served_bench_support.h"
#include "support/process_runner.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kTasks = 100000;
constexpr int kPipelines = 200;
constexpr int kPasses = 10;
constexpr std::size_t kConnections = 6;
constexpr std::int64_t kSearchOverlapMs = 60000;
constexpr std::uint64_t kPageLimit = 10000;
constexpr std::string_view kPipelineSearch = "pipeline";
constexpr std::string_view kPreAnalysis = "cloud.video_product_replace_pre_analysis";
constexpr std::string_view kPreciseAnalysis = "cloud.video_product_replace_precise_analysis";

// The served application over the generated store, shared by the benchmarks.
struct Store {
    velmora::testing::ServedApp app;
    std::filesystem::path database = app.root() / ".local/app.db";

    Store() { velmora::testing::fill_task_store(database, kTasks, 14, kPipelines); }
};

Store& store()
{
    static Store shared;
    return shared;
}

// What the follower keeps between passes.
struct FollowerState {
    std::optional<std::int64_t> search_from_ms;
    std::set<std::string> waiting;
    std::set<std::string> continued;
};

// One pass's calls over kept-alive connections, as the web view makes them:
// their time, and the same reads as SQL for the CLI.
struct Pass {
    std::vector<std::unique_ptr<velmora::testing::RawConnection>> connections;
    Clock::duration time {};
    std::string sql;

    Pass()
    {
        for (std::size_t index = 0; index < kConnections; ++index)
            connections.push_back(std::make_unique<velmora::testing::RawConnection>(store().app.port()));
    }

    json call(std::string_view command, json const& payload) { return std::move(call_all(command, {payload}).front()); }

    // Calls made at once go over up to six connections, as a browser spreads
    // concurrent requests to one origin.
    std::vector<json> call_all(std::string_view command, std::vector<json> const& payloads)
    {
        std::vector<std::string> responses;
        auto const started = Clock::now();
        for (std::size_t first = 0; first < payloads.size(); first += kConnections) {
            auto const count = std::min(kConnections, payloads.size() - first);
            for (std::size_t index = 0; index < count; ++index) {
                auto const body = json {{"payload", payloads[first + index]}}.dump();
                if (!connections[index]->send(bench::ipc_request_text(store().app.port(), store().app.secret(), command, body)))
                    throw std::runtime_error(fmt::format("{}: the connection closed", command));
            }
            for (std::size_t index = 0; index < count; ++index)
                responses.push_back(connections[index]->receive_response());
        }
        time += Clock::now() - started;
        std::vector<json> answers;
        for (auto const& response : responses) {
            if (velmora::testing::status_of(response) != 200)
                throw std::runtime_error(fmt::format("{} failed: {}", command, response));
            answers.push_back(json::parse(velmora::testing::body_of(response)));
        }
        return answers;
    }

    // Every page of the text search, as the follower pages it.
    std::vector<json> search(std::optional<std::int64_t> created_from_ms)
    {
        std::vector<json> found;
        auto condition = std::string("+parent_id IS NULL");
        if (created_from_ms)
            condition += fmt::format(" AND created_at >= {}", *created_from_ms);
        condition += fmt::format(
            " AND (file_path LIKE '%{0}%' OR COALESCE(product_name,'') LIKE '%{0}%' OR input_json LIKE '%{0}%')", kPipelineSearch);
        for (;;) {
            json payload {{"offset", found.size()}, {"limit", kPageLimit}, {"fileQuery", kPipelineSearch}};
            if (created_from_ms)
                payload["createdFromMs"] = *created_from_ms;
            auto page = call("list_tasks_page", payload);
            sql += fmt::format("SELECT COUNT(*) FROM tasks WHERE {0};\nSELECT {1} FROM tasks WHERE {0} ORDER BY created_at DESC LIMIT {2} "
                               "OFFSET {3};\n",
                condition, infra::db::kTaskColumns, kPageLimit, found.size());
            auto const total = page["total"].get<std::size_t>();
            for (auto& task : page["tasks"])
                found.push_back(std::move(task));
            if (page["tasks"].empty() || found.size() >= total)
                return found;
        }
    }
};

std::optional<std::string> precise_of(json const& task)
{
    auto const& input = task["input"];
    if (task["productType"] != kPreciseAnalysis || !input.is_object() || !input.contains("__pipeline_pre_task_id"))
        return std::nullopt;
    return input["__pipeline_pre_task_id"].get<std::string>();
}

bool is_pipeline_pre_task(json const& task)
{
    auto const& input = task["input"];
    return task["productType"] == kPreAnalysis && input.is_object() && input.value("__video_precise_pipeline", false) == true;
}

// The follower's reads of one pass (pipelineTasks in the web UI).
void follower_pass(FollowerState& state, Pass& pass)
{
    auto const recent = pass.call("list_tasks_recent", {{"limit", 1}});
    pass.sql += fmt::format("SELECT {} FROM tasks WHERE +parent_id IS NULL ORDER BY created_at DESC LIMIT 1;\n", infra::db::kTaskColumns);
    auto tasks = pass.search(state.search_from_ms);
    std::set<std::string> found;
    for (auto const& task : tasks)
        found.insert(task["id"].get<std::string>());
    std::vector<json> reads;
    for (auto const& id : state.waiting) {
        if (found.contains(id))
            continue;
        reads.push_back({{"taskId", id}});
        pass.sql += fmt::format("SELECT {} FROM tasks WHERE id = '{}';\n", infra::db::kTaskColumns, id);
    }
    for (auto& task : pass.call_all("get_task", reads))
        tasks.push_back(std::move(task));
    for (auto const& task : tasks) {
        if (auto const pre = precise_of(task)) {
            state.continued.insert(*pre);
            state.waiting.erase(*pre);
        }
    }
    for (auto const& task : tasks) {
        auto const id = task["id"].get<std::string>();
        if (is_pipeline_pre_task(task) && !state.continued.contains(id))
            state.waiting.insert(id);
        else
            state.waiting.erase(id);
    }
    if (!recent.empty()) {
        auto const from = recent[0]["createdAt"].get<std::int64_t>() - kSearchOverlapMs;
        state.search_from_ms = std::max(state.search_from_ms.value_or(from), from);
    }
}

// The pass before: sync_cloud_tasks answering every root task, then the search.
void whole_list_pass(Pass& pass)
{
    pass.call("sync_cloud_tasks", json::object());
    pass.sql += fmt::format("SELECT {} FROM tasks WHERE +parent_id IS NULL ORDER BY created_at DESC;\n", infra::db::kTaskColumns);
    pass.search(std::nullopt);
}

Clock::duration cli_time(std::string const& sql)
{
    auto const started = Clock::now();
    auto const cli = velmora::testing::run_process({"/usr/bin/sqlite3", "-json", store().database.string(), sql}, {}, store().app.home());
    if (cli.exit_status != 0)
        throw std::runtime_error(cli.standard_error);
    return Clock::now() - started;
}

template <class MakePass>
void measure(benchmark::State& state, MakePass const& make_pass)
{
    Clock::duration ours {};
    Clock::duration cli {};
    try {
        for (auto _ : state) {
            Pass pass;
            make_pass(pass);
            ours += pass.time;
            state.SetIterationTime(std::chrono::duration<double>(pass.time).count());
            cli += cli_time(pass.sql);
        }
    } catch (std::exception const& error) {
        state.SkipWithError(error.what());
        return;
    }
    report_against_baseline(state, "pass", ours, "sqlite3", cli);
    // The served side gives memory back after its answers.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["rss_after_mb"] = bench::resident_megabytes(store().app.pid());
}

void follower_pass(benchmark::State& state)
{
    FollowerState follower;
    try {
        Pass first;
        follower_pass(follower, first);
    } catch (std::exception const& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["waiting"] = static_cast<double>(follower.waiting.size());
    measure(state, [&](Pass& pass) { follower_pass(follower, pass); });
}

void follower_pass_first(benchmark::State& state)
{
    measure(state, [](Pass& pass) {
        FollowerState fresh;
        follower_pass(fresh, pass);
    });
}

void follower_pass_whole_list(benchmark::State& state) { measure(state, whole_list_pass); }

} // namespace

BENCHMARK(follower_pass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPasses);
BENCHMARK(follower_pass_first)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(follower_pass_whole_list)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPasses);
