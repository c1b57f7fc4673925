// The whole-list answers (list_tasks, sync_cloud_tasks) at 100,000 tasks over
// the headless shell: the time of one answer beside the sqlite3 CLI writing the
// same rows as JSON, and the served process's RSS idle and after ten answers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "baseline_counters.h"
#include "core/base/task.h"
#include "infra/db/task_row.h"
#include "infra/http_client.h"
#include "support/process_runner.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kCallsBeforeRss = 10;

double rss_megabytes(pid_t pid)
{
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void whole_list_answer(benchmark::State& state, std::string_view command)
{
    velmora::testing::ServedApp app;
    auto const database = app.root() / ".local/app.db";
    velmora::testing::fill_task_store(database, 100000);
    auto client = infra::http::HttpClient::build(infra::http::cloud_api_profile(), "{}").value();
    infra::http::HttpRequest const request {.method = infra::http::HttpMethod::Post,
        .url = fmt::format("{}/ipc/{}", app.base_url(), command),
        .headers = {{"X-Velmora-Token", app.secret()}},
        .body = std::string("{}")};
    auto const cli_sql = fmt::format("SELECT {} FROM tasks WHERE parent_id IS NULL ORDER BY created_at DESC", infra::db::kTaskColumns);
    auto const rss_idle = rss_megabytes(app.pid());

    int calls = 0;
    double rss_after_calls = 0;
    std::size_t answer_bytes = 0;
    Clock::duration answer_time {};
    Clock::duration cli_time {};
    for (auto _ : state) {
        auto const started = Clock::now();
        auto response = client.send(request);
        auto const answered = Clock::now();
        if (!response || response->status != 200) {
            state.SkipWithError("the answer failed");
            break;
        }
        answer_bytes = response->body.size();
        if (++calls == kCallsBeforeRss) {
            // The served side frees the answer and returns its memory after sending.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rss_after_calls = rss_megabytes(app.pid());
        }
        answer_time += answered - started;
        state.SetIterationTime(std::chrono::duration<double>(answered - started).count());

        auto const cli_started = Clock::now();
        auto const cli = velmora::testing::run_process({"/usr/bin/sqlite3", "-json", database.string(), cli_sql}, {}, app.home());
        cli_time += Clock::now() - cli_started;
        if (cli.exit_status != 0) {
            state.SkipWithError(cli.standard_error.c_str());
            break;
        }
    }
    report_against_baseline(state, "answer", answer_time, "sqlite3_json", cli_time);
    state.counters["answer_mb"] = static_cast<double>(answer_bytes) / 1e6;
    state.counters["rss_idle_mb"] = rss_idle;
    state.counters["rss_after_10_mb"] = rss_after_calls;
}

void list_tasks_answer(benchmark::State& state) { whole_list_answer(state, "list_tasks"); }
void sync_cloud_tasks_answer(benchmark::State& state) { whole_list_answer(state, "sync_cloud_tasks"); }

} // namespace

BENCHMARK(list_tasks_answer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kCallsBeforeRss);
BENCHMARK(sync_cloud_tasks_answer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kCallsBeforeRss);
