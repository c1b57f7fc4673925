// Task queries at a seller's scale: 100,000 tasks made by make_task_store.py
// (about 90,600 roots, 1,900 of them groups of five children, all finished). Each
// benchmark's time is the repository's; beside it the plain SQL doing the same
// work in the same run (plain_ms) and the ratio ours_over_plain.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "baseline_counters.h"
#include "core/tasks/task_service.h"
#include "infra/db/database.h"
#include "infra/db/task_repository.h"
#include "support/plain_task_queries.h"
#include "support/task_store.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora;
using infra::db::Connection;
using infra::db::TaskPageQuery;
using Clock = std::chrono::steady_clock;

// Member order matters: the folder must exist before the database is opened in it, and the service
// is built over that open database. Destruction runs in reverse, so the service and the database
// go before the folder.
struct SeededTasks {
    velmora::testing::TempDir folder;
    infra::db::Database database = infra::db::Database::open(folder / "app.db").value();
    core::TaskService service {infra::db::TaskRepository(database)};

    // Runs after the member initialisers, so the database is already open when the same file is
    // filled by its path.
    SeededTasks() { velmora::testing::fill_task_store(folder / "app.db", 100000); }
};

// The store is built on the first call and shared by all the benchmarks, which therefore read the
// same rows. Whoever calls first pays for the filling.
SeededTasks& seeded()
{
    static SeededTasks tasks;
    return tasks;
}

template <class F>
auto plain(F&& query)
{
    return seeded().database.with_connection(std::forward<F>(query));
}

// Runs `ours` and `plain` once per iteration; the benchmark's time is ours.
template <class Ours, class Plain>
void compare(benchmark::State& state, Ours const& ours, Plain const& plain)
{
    // Builds the store before the first clock reading; otherwise the first timed query would
    // include making 100,000 tasks.
    seeded();
    Clock::duration ours_time {};
    Clock::duration plain_time {};
    for (auto _ : state) {
        // Three readings serve two measurements: with readings at 0, 12 and 20 ms, ours took 12 ms
        // and plain 8 ms.
        auto const started = Clock::now();
        auto ours_result = ours();
        auto const middle = Clock::now();
        auto plain_result = plain();
        auto const ended = Clock::now();
        // Checked after the last reading, so the check is in neither time, and a failed iteration
        // adds to neither total. If both sides fail, our message is the one reported.
        if (!ours_result || !plain_result) {
            state.SkipWithError(!ours_result ? ours_result.error().message.c_str() : plain_result.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(ours_result);
        benchmark::DoNotOptimize(plain_result);
        ours_time += middle - started;
        plain_time += ended - middle;
        // The benchmarks are registered with UseManualTime, so this value, in seconds, is the time
        // reported for the iteration.
        state.SetIterationTime(std::chrono::duration<double>(middle - started).count());
    }
    report_against_baseline(state, "ours", ours_time, "plain", plain_time);
}

void compare_page(benchmark::State& state, TaskPageQuery const& query)
{
    compare(
        state, [&] { return seeded().service.list_tasks_filtered_page(query); },
        [&]() -> core::AppResult<velmora::testing::PlainPage> {
            // The connection callback has returned before the summaries are asked for, so the two
            // uses of the database are not nested. TRY hands a failure of either step back to
            // compare.
            auto page = TRY(plain([&](Connection& connection) { return velmora::testing::plain_task_page(connection, query); }));
            // Filled by the service's own repository, and counted in the plain time.
            TRY_VOID(seeded().service.repository().fill_child_summaries(page.tasks));
            return page;
        });
}

void task_page_first(benchmark::State& state) { compare_page(state, {.offset = 0, .limit = 20}); }
void task_page_status_failed(benchmark::State& state) { compare_page(state, {.offset = 0, .limit = 20, .status = "failed"}); }
void task_page_status_partial_success(benchmark::State& state)
{
    compare_page(state, {.offset = 0, .limit = 20, .status = "partial_success"});
}
void task_page_date_range(benchmark::State& state)
{
    // The window is 100,000,000 ms wide, a little under 28 hours.
    compare_page(state, {.offset = 0, .limit = 20, .created_from_ms = 1'700'100'000'000, .created_to_ms = 1'700'200'000'000});
}
// With about 90,600 roots, some 10,600 remain past this offset, enough for a full page of 100.
void task_page_deep_offset(benchmark::State& state) { compare_page(state, {.offset = 80000, .limit = 100}); }
void task_page_search(benchmark::State& state) { compare_page(state, {.offset = 0, .limit = 20, .text_query = "Item-4242"}); }

void task_summary_counts(benchmark::State& state)
{
    compare(
        state, [] { return seeded().service.task_summary_counts(); }, [] { return plain(velmora::testing::plain_summary_counts); });
}

// Every root with its group summary, as the whole-list commands read them.
void task_whole_list(benchmark::State& state)
{
    compare(
        state, [] { return seeded().service.list_tasks(); },
        []() -> core::AppResult<std::vector<core::Task>> {
            // The summaries are filled for the whole list in one call, not page by page.
            auto tasks = TRY(plain(velmora::testing::plain_root_tasks));
            TRY_VOID(seeded().service.repository().fill_child_summaries(tasks));
            return tasks;
        });
}

} // namespace

BENCHMARK(task_page_first)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(task_page_status_failed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(task_page_status_partial_success)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(task_page_date_range)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(task_page_deep_offset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(task_page_search)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(task_summary_counts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// Three iterations rather than ten, since each one reads every root twice, once for each side.
BENCHMARK(task_whole_list)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
