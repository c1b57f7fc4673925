// The task centre's first page (list_tasks_page, 20 rows) over the headless
// shell while cloud sync passes over 1,000 running cloud tasks run back to
// back (sync_cloud_tasks against the fake cloud answering "running": one
// batch query, then one write transaction of 1,000 snapshots, then the task
// list), against the same calls on the idle app in the same run. The store:
// 10,000 finished tasks from make_task_store.py and the 1,000 cloud tasks with
// their tokens, which are marked finished while the app is idle, so that its
// own sync monitor has nothing to do then. Idle and busy rounds alternate, so
// that both meet the same load of the machine. Reports the p50 and p99 of
// both, the ratio of the p99s (busy_over_idle_p99), the sync_cloud_tasks
// calls made while measuring (passes) and their mean time (pass_ms).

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
constexpr int kRounds = 5;
constexpr int kCallsPerRound = 400;
// Longer than a pass: one that read the tasks before they were marked
// finished has written its snapshots by then.
constexpr auto kPassSettles = std::chrono::seconds(1);
constexpr std::string_view kFirstPage = R"({"payload":{"offset":0,"limit":20}})";

// The 1,000 cloud tasks in the served app's file and secret store, and a
// connection of the benchmark's own that marks them running or finished.
class CloudTasks {
public:
    CloudTasks(testing::ServedApp const& app, testing::CloudFake const& cloud)
        : m_database(open_database(app.root() / ".local/app.db"))
    {
        auto config = infra::config::AppConfig::defaults();
        config.cloud_api_base_url = cloud.api_base_url();
        core::TaskTokenStore const tokens(
            infra::SecretStore::open(infra::config::secrets_dir_for(app.root() / ".local/app.db"), infra::SecretBackend::File).value());
        cloud.control(infra::http::HttpMethod::Put, "/__control/tasks/plans", {{"*", {{"statuses", {"running"}}}}});
        bench::add_running_cloud_tasks(config, cloud.issue_access_token(), infra::db::TaskRepository(m_database), tokens, kCloudTasks);
    }

    // The cloud tasks are the store's only main-image tasks.
    void mark(std::string_view status) const
    {
        m_database
            .with_connection([&](infra::db::Connection& connection) {
                return connection.execute("UPDATE tasks SET status = ?1 WHERE product_type = 'cloud.main_image'", {status});
            })
            .value();
    }

    // A pass that read the tasks as running may still write them back.
    void mark_finished() const
    {
        mark("success");
        std::this_thread::sleep_for(kPassSettles);
        mark("success");
    }

private:
    static infra::db::Database open_database(std::filesystem::path const& path)
    {
        auto connection = infra::db::Connection::open(path, SQLITE_OPEN_READWRITE).value();
        connection.set_busy_timeout(infra::db::kBusyTimeout).value();
        return infra::db::Database::adopt(std::move(connection));
    }

    infra::db::Database m_database;
};

// kCallsPerRound calls of the first page on one kept-alive connection.
void measure_first_page(testing::ServedApp const& app, std::vector<double>& samples)
{
    testing::RawConnection connection(app.port());
    auto const request = bench::ipc_request_text(app.port(), app.secret(), "list_tasks_page", kFirstPage);
    for (int call = 0; call < kCallsPerRound; ++call) {
        auto const sent = Clock::now();
        if (!connection.send(request) || testing::status_of(connection.receive_response()) != 200)
            throw std::runtime_error("list_tasks_page failed");
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
}

// Sync passes back to back on a connection of their own until `stop`.
class SyncPasses {
public:
    struct Totals {
        int passes = 0;
        Clock::duration time {};
        bool failed = false;
    };

    explicit SyncPasses(testing::ServedApp const& app)
        : m_thread([this, &app] { run(app); })
    {
        // The first pass is under way before the first measured call.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SyncPasses() { stop(); }
    SyncPasses(SyncPasses const&) = delete;
    SyncPasses& operator=(SyncPasses const&) = delete;

    // Ends the passes after the one under way.
    Totals stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        return m_totals;
    }

private:
    void run(testing::ServedApp const& app)
    {
        testing::RawConnection connection(app.port());
        auto const request = bench::ipc_request_text(app.port(), app.secret(), "sync_cloud_tasks");
        while (m_running) {
            auto const started = Clock::now();
            if (!connection.send(request) || testing::status_of(connection.receive_response(std::chrono::seconds(60))) != 200) {
                m_totals.failed = true;
                return;
            }
            m_totals.time += Clock::now() - started;
            ++m_totals.passes;
        }
    }

    std::atomic<bool> m_running = true;
    Totals m_totals;
    std::thread m_thread;
};

void task_page_during_sync_pass(benchmark::State& state)
{
    testing::CloudFake cloud;
    testing::ServedApp app({{"CLOUD_API_BASE_URL", cloud.api_base_url()}});
    testing::fill_task_store(app.root() / ".local/app.db", kFinishedTasks);

    std::vector<double> idle;
    std::vector<double> busy;
    SyncPasses::Totals passes;
    try {
        CloudTasks const cloud_tasks(app, cloud);
        cloud_tasks.mark_finished();
        for (auto _ : state) {
            auto const started = Clock::now();
            for (int round = 0; round < kRounds; ++round) {
                measure_first_page(app, idle);
                cloud_tasks.mark("running");
                SyncPasses running(app);
                measure_first_page(app, busy);
                auto const ran = running.stop();
                if (ran.failed)
                    throw std::runtime_error("sync_cloud_tasks failed");
                passes.passes += ran.passes;
                passes.time += ran.time;
                cloud_tasks.mark_finished();
            }
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        }
    } catch (std::exception const& error) {
        state.SkipWithError(error.what());
        return;
    }
    auto const idle_p99 = bench::percentile(idle, 0.99);
    auto const busy_p99 = bench::percentile(busy, 0.99);
    state.counters["idle_p50_ms"] = bench::percentile(idle, 0.5);
    state.counters["idle_p99_ms"] = idle_p99;
    state.counters["busy_p50_ms"] = bench::percentile(busy, 0.5);
    state.counters["busy_p99_ms"] = busy_p99;
    state.counters["busy_over_idle_p99"] = busy_p99 / idle_p99;
    state.counters["passes"] = passes.passes;
    state.counters["pass_ms"] = passes.passes ? std::chrono::duration<double, std::milli>(passes.time).count() / passes.passes : 0;
}

} // namespace

BENCHMARK(task_page_during_sync_pass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
