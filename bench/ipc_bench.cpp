// IPC costs: one command through the in-process dispatcher, one task read by
// eight threads at once through it, the same command over the headless
// shell's loopback HTTP, and a cold start until the first answer.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "api/command_registry.h"
#include "infra/http_client.h"
#include "served_bench_support.h"
#include "support/app_fixture.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;

infra::http::HttpClient loopback_client() { return infra::http::HttpClient::build(infra::http::cloud_api_profile(), "{}").value(); }

infra::http::HttpRequest locale_request(testing::ServedApp const& app)
{
    return {.method = infra::http::HttpMethod::Post,
        .url = app.base_url() + "/ipc/get_app_locale",
        .headers = {{"X-Velmora-Token", app.secret()}},
        .body = std::string("{}")};
}

// Calls `command` through the in-process dispatcher of `app` until the
// bench ends; an error or a null answer ends it.
void call_through_dispatcher(benchmark::State& state, testing::AppFixture& app, std::string_view command, std::string_view body = "{}")
{
    api::Dispatcher dispatcher(
        app.state(), std::make_shared<api::CommandExecutors>(), api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    for (auto _ : state) {
        auto answer = testing::call_command(dispatcher, command, body);
        if (!answer || answer->is_null()) {
            state.SkipWithError(answer ? "the answer is null" : answer.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

void ipc_dispatcher_round_trip(benchmark::State& state)
{
    testing::AppFixture app;
    call_through_dispatcher(state, app, "get_app_locale");
}
BENCHMARK(ipc_dispatcher_round_trip)->Unit(benchmark::kMicrosecond);

// One task read through the in-process dispatcher, on a store of a thousand
// tasks: the command's own cost without the transport.
void ipc_dispatcher_get_task(benchmark::State& state)
{
    testing::AppFixture app;
    testing::fill_task_store(app.folder() / ".local/app.db", 1000);
    call_through_dispatcher(state, app, "get_task", R"({"payload":{"taskId":"task-0000500"}})");
}
BENCHMARK(ipc_dispatcher_get_task)->Unit(benchmark::kMicrosecond);

// Calls made by `threads` threads at once, `calls` each, and the time taken.
template <class Call>
double seconds_for_calls(int threads, int calls, Call const& call)
{
    auto const started = std::chrono::steady_clock::now();
    std::vector<std::jthread> running;
    for (int thread = 0; thread < threads; ++thread)
        running.emplace_back([&] {
            for (int index = 0; index < calls; ++index)
                call();
        });
    running.clear();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The same task read by eight threads at once through the dispatcher, as the
// served host's polling threads answer it, beside eight threads reading its
// row through connections of their own to the same file with bare SQLite.
void ipc_dispatcher_get_task_8_threads_over_bare_sqlite(benchmark::State& state)
{
    constexpr int kThreads = 8;
    constexpr int kCalls = 4000;
    testing::AppFixture app;
    auto const path = app.folder() / ".local/app.db";
    testing::fill_task_store(path, 1000);
    api::Dispatcher dispatcher(
        app.state(), std::make_shared<api::CommandExecutors>(), api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    std::atomic<int> failures = 0;
    auto const ours = [&] {
        auto answer = testing::call_command(dispatcher, "get_task", R"({"payload":{"taskId":"task-0000500"}})");
        failures += !answer || answer->is_null();
    };
    // Each bare reader keeps its connection and statement, as ours do.
    auto const bare = [&] {
        thread_local struct Reader {
            sqlite3* connection = nullptr;
            sqlite3_stmt* statement = nullptr;
            explicit Reader(std::string const& file)
            {
                sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
                sqlite3_prepare_v2(connection, "SELECT * FROM tasks WHERE id = 'task-0000500'", -1, &statement, nullptr);
            }
            ~Reader()
            {
                sqlite3_finalize(statement);
                sqlite3_close(connection);
            }
        } reader(path.string());
        failures += sqlite3_step(reader.statement) != SQLITE_ROW;
        sqlite3_reset(reader.statement);
    };
    std::vector<double> ratios;
    double ours_seconds = 0;
    double bare_seconds = 0;
    for (auto _ : state) {
        double const bare_round = seconds_for_calls(kThreads, kCalls, bare);
        double const our_round = seconds_for_calls(kThreads, kCalls, ours);
        ratios.push_back(bare_round / our_round);
        ours_seconds += our_round;
        bare_seconds += bare_round;
        state.SetIterationTime(our_round);
    }
    if (failures > 0)
        state.SkipWithError("a read failed");
    double const rounds = static_cast<double>(ratios.size()) * kThreads * kCalls;
    state.counters["ours_calls_per_s"] = rounds / ours_seconds;
    state.counters["bare_sqlite_calls_per_s"] = rounds / bare_seconds;
    state.counters["ratio"] = bench::percentile(ratios, 0.5);
}
BENCHMARK(ipc_dispatcher_get_task_8_threads_over_bare_sqlite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void ipc_http_round_trip(benchmark::State& state)
{
    testing::ServedApp app;
    auto client = loopback_client();
    auto request = locale_request(app);
    for (auto _ : state) {
        auto response = client.send(request);
        if (!response || response->status != 200) {
            state.SkipWithError("the IPC call failed");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(ipc_http_round_trip)->Unit(benchmark::kMicrosecond);

// From spawning the process to the first answered command, on a fresh data
// folder (database created and migrated on the way).
void cold_start_to_first_answer(benchmark::State& state)
{
    auto client = loopback_client();
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        testing::ServedApp app;
        auto response = client.send(locale_request(app));
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
        if (!response || response->status != 200) {
            state.SkipWithError("the first IPC call failed");
            break;
        }
        state.SetIterationTime(elapsed.count());
        state.PauseTiming();
        app.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(cold_start_to_first_answer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
