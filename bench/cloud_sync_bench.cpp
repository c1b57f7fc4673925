// One cloud sync pass over 1,000 unfinished cloud tasks of one access token
// against the fake cloud (every reply "running": one query, then one snapshot
// write and roll-up per task). Baseline: the batch query alone, the same
// request the pass sends, in the same run.

#include <benchmark/benchmark.h>

#include <chrono>

#include "baseline_counters.h"
#include "core/cloud_sync/sync_pass.h"
#include "core/tasks/task_token_store.h"
#include "infra/cloud_api/task_client.h"
#include "infra/db/database.h"
#include "infra/secret_store.h"
#include "running_cloud_tasks.h"
#include "support/cloud_fake.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kTaskCount = 1000;

// Member order matters here. Initializers run from top to bottom, and each later one reads earlier
// members: config needs folder and cloud, database needs folder, and remote_ids needs config,
// token, tasks and tokens. Destruction runs in reverse, so the folder outlives the database and
// secret store opened inside it.
struct CloudTasks {
    velmora::testing::TempDir folder;
    velmora::testing::CloudFake cloud;
    std::string token = cloud.issue_access_token();
    infra::config::AppConfig config = [&] {
        auto config = infra::config::AppConfig::defaults();
        config.cloud_api_base_url = cloud.api_base_url();
        config.runtime.data_root = (folder / "data").string();
        return config;
    }();
    infra::db::Database database = infra::db::Database::open(folder / "app.db").value();
    core::TaskService tasks {infra::db::TaskRepository(database)};
    core::TaskTokenStore tokens {infra::SecretStore::open(folder / "secrets", infra::SecretBackend::File).value()};
    std::vector<std::string> remote_ids = [&] {
        // The plan must be in place before a task is queried. A task that reached a final status
        // would drop out of later passes, and the five iterations would no longer do equal work.
        cloud.control(infra::http::HttpMethod::Put, "/__control/tasks/plans", {{"*", {{"statuses", {"running"}}}}});
        return bench::add_running_cloud_tasks(config, token, tasks.repository(), tokens, kTaskCount);
    }();

    core::cloud_sync::SyncServices services() const
    {
        return {config, products::ProductManager::load(config).value(), tasks, tokens, infra::db::SettingsRepository(database),
            infra::db::LibraryReconciliationRepository(database)};
    }
};

void BM_CloudSyncPass(benchmark::State& state)
{
    // Static, so entering the function again reuses the same 1,000 tasks instead of adding them
    // anew.
    static CloudTasks fixture;
    auto const services = fixture.services();
    Clock::duration ours {};
    Clock::duration query {};
    for (auto _ : state) {
        auto start = Clock::now();
        auto const passed = core::cloud_sync::run_cloud_sync_pass(services);
        ours += Clock::now() - start;
        if (!passed)
            state.SkipWithError(passed.error().message.c_str());
        start = Clock::now();
        auto const replies = infra::cloud_api::query_tasks(fixture.config, fixture.token, fixture.remote_ids);
        query += Clock::now() - start;
        // A short answer would make the baseline look cheaper than the query the pass has to make.
        if (!replies || replies->size() != kTaskCount)
            state.SkipWithError("batch query failed");
    }
    // For example, 500 ms of passes and 100 ms of queries over 5 iterations give pass_ms 100,
    // query_only_ms 20 and a ratio of 5.
    report_against_baseline(state, "pass", ours, "query_only", query);
}

// Real time, because CPU time would leave out the waiting for replies. The benchmark's own time
// spans both the pass and the query; only the counters separate them.
BENCHMARK(BM_CloudSyncPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
