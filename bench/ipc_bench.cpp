// IPC costs: one command through the in-process dispatcher, the same over the
// headless shell's loopback HTTP, and a cold start until the first answer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "api/command_registry.h"
#include "infra/http_client.h"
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
