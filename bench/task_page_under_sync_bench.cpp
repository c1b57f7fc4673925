// The task centre's first page (list_tasks_page, 20 rows) over the headless
// shell while cloud sync passes over 1,000 running cloud tasks run back to
// back (sync_cloud_tasks against the fake cloud answering "running": one
// batch query, then one write transaction of 1,000 snapshots), beside the same
// calls on the idle app in the same run. The store: 10,000 finished tasks
// from make_task_store.py, then the 1,000 cloud tasks with their tokens.
// Reports the p50 and p99 of both, the ratio of the p99s (busy_over_idle_p99),
// the passes that ran while measuring and their mean time.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/tasks/task_token_store.h"
#include "infra/config/app_paths.h"
#include "infra/db/database.h"
#include "infra/db/task_repository.h"
#include "infra/secret_store.h"
#include "running_cloud_tasks.h"
#include "served_bench_support.h"
#include "support/cloud_fake.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kFinishedTasks = 10000;
constexpr int kCloudTasks = 1000;
constexpr int kPageCalls = 2000;
constexpr std::string_view kFirstPage = R"({"payload":{"offset":0,"limit":20}})";

struct Latencies {
    double p50_ms = 0;
    double p99_ms = 0;
};

// kPageCalls calls of the first page on one kept-alive connection.
Latencies first_page_latencies(testing::ServedApp const& app)
{
    testing::RawConnection connection(app.port());
    auto const request = bench::ipc_request_text(app.port(), app.secret(), "list_tasks_page", kFirstPage);
    std::vector<double> samples;
    samples.reserve(kPageCalls);
    for (int call = 0; call < kPageCalls; ++call) {
        auto const sent = Clock::now();
        if (!connection.send(request) || testing::status_of(connection.receive_response()) != 200)
            throw std::runtime_error("list_tasks_page failed");
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    return {.p50_ms = bench::percentile(samples, 0.5), .p99_ms = bench::percentile(samples, 0.99)};
}

// The cloud tasks go straight into the served app's file and secret store;
// its sync passes find them there.
void add_cloud_tasks(testing::ServedApp const& app, testing::CloudFake const& cloud)
{
    auto const database_path = app.root() / ".local/app.db";
    auto connection = infra::db::Connection::open(database_path, SQLITE_OPEN_READWRITE).value();
    connection.set_busy_timeout(infra::db::kBusyTimeout).value();
    auto const database = infra::db::Database::adopt(std::move(connection));
    auto config = infra::config::AppConfig::defaults();
    config.cloud_api_base_url = cloud.api_base_url();
    core::TaskTokenStore const tokens(
        infra::SecretStore::open(infra::config::secrets_dir_for(database_path), infra::SecretBackend::File).value());
    cloud.control(infra::http::HttpMethod::Put, "/__control/tasks/plans", {{"*", {{"statuses", {"running"}}}}});
    bench::add_running_cloud_tasks(config, cloud.issue_access_token(), infra::db::TaskRepository(database), tokens, kCloudTasks);
}

void task_page_during_sync_pass(benchmark::State& state)
{
    testing::CloudFake cloud;
    testing::ServedApp app({{"CLOUD_API_BASE_URL", cloud.api_base_url()}});
    testing::fill_task_store(app.root() / ".local/app.db", kFinishedTasks);

    Latencies idle;
    Latencies busy;
    int passes = 0;
    Clock::duration pass_time {};
    try {
        idle = first_page_latencies(app);
        add_cloud_tasks(app, cloud);
        for (auto _ : state) {
            std::atomic<bool> measuring = true;
            std::atomic<bool> pass_failed = false;
            std::thread syncing([&] {
                testing::RawConnection connection(app.port());
                auto const request = bench::ipc_request_text(app.port(), app.secret(), "sync_cloud_tasks");
                while (measuring) {
                    auto const started = Clock::now();
                    if (!connection.send(request) || testing::status_of(connection.receive_response(std::chrono::seconds(60))) != 200) {
                        pass_failed = true;
                        return;
                    }
                    pass_time += Clock::now() - started;
                    ++passes;
                }
            });
            // The first pass is under way before the first call.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto const started = Clock::now();
            busy = first_page_latencies(app);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
            measuring = false;
            syncing.join();
            if (pass_failed)
                throw std::runtime_error("sync_cloud_tasks failed");
        }
    } catch (std::exception const& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["idle_p50_ms"] = idle.p50_ms;
    state.counters["idle_p99_ms"] = idle.p99_ms;
    state.counters["busy_p50_ms"] = busy.p50_ms;
    state.counters["busy_p99_ms"] = busy.p99_ms;
    state.counters["busy_over_idle_p99"] = busy.p99_ms / idle.p99_ms;
    state.counters["passes"] = passes;
    state.counters["pass_ms"] = passes ? std::chrono::duration<double, std::milli>(pass_time).count() / passes : 0;
}

} // namespace

BENCHMARK(task_page_during_sync_pass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
