// The whole-list answers (list_tasks, sync_cloud_tasks) at 100,000 tasks over
// the headless shell: the time of one answer beside the sqlite3 CLI writing the
// same rows as JSON, and the served process's RSS idle, at its peak while it
// answers (VmHWM, reset once idle) and after ten answers, beside the peak RSS
// of the sqlite3 CLI writing the rows (peak_over_sqlite3).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "baseline_counters.h"
#include "core/base/task.h"
#include "infra/db/task_row.h"
#include "infra/http_client.h"
#include "served_bench_support.h"
#include "support/process_runner.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kCallsBeforeRss = 10;

double status_megabytes(pid_t pid, std::string_view field)
{
    return static_cast<double>(bench::proc_field_kib(fmt::format("/proc/{}/status", pid), field)) / 1024;
}

// Makes VmHWM start again from the resident size now.
void reset_peak_rss(pid_t pid) { std::ofstream(fmt::format("/proc/{}/clear_refs", pid)) << "5"; }

// Runs `argv` with its output thrown away; the peak RSS of the run in MB, or
// a negative value when it failed.
double peak_megabytes_of_run(std::vector<std::string> const& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (auto const& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t child = -1;
    int const spawned = posix_spawn(&child, arguments.front(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024;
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
    auto const rss_idle = status_megabytes(app.pid(), "VmRSS:");
    reset_peak_rss(app.pid());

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
            rss_after_calls = status_megabytes(app.pid(), "VmRSS:");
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
    auto const peak = status_megabytes(app.pid(), "VmHWM:");
    auto const cli_peak = peak_megabytes_of_run({"/usr/bin/sqlite3", "-json", database.string(), cli_sql});
    report_against_baseline(state, "answer", answer_time, "sqlite3_json", cli_time);
    state.counters["peak_rss_mb"] = peak;
    state.counters["sqlite3_peak_rss_mb"] = cli_peak;
    state.counters["peak_over_sqlite3"] = peak / cli_peak;
    state.counters["answer_mb"] = static_cast<double>(answer_bytes) / 1e6;
    state.counters["rss_idle_mb"] = rss_idle;
    state.counters["rss_after_10_mb"] = rss_after_calls;
}

void list_tasks_answer(benchmark::State& state) { whole_list_answer(state, "list_tasks"); }
void sync_cloud_tasks_answer(benchmark::State& state) { whole_list_answer(state, "sync_cloud_tasks"); }

} // namespace

BENCHMARK(list_tasks_answer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kCallsBeforeRss);
BENCHMARK(sync_cloud_tasks_answer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kCallsBeforeRss);
