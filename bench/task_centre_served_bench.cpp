// The task centre's reads as its page meets them: list_tasks_page (first
// page, "failed" filter) and task_summary_counts at 100,000 tasks from
// make_task_store.py, each called over the headless shell on one kept-alive
// connection, beside the plain SQL doing the same work on a connection of
// the benchmark's own to the same file, in the same run. Reports the p50 of
// both and their ratio (ours_over_plain). The `_after_a_write` runs commit a
// write of another connection before each call, as while tasks run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "infra/db/database.h"
#include "infra/db/task_repository.h"
#include "served_bench_support.h"
#include "support/plain_task_queries.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kTasks = 100000;
constexpr int kCalls = 30;

double milliseconds_since(Clock::time_point started) { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); }

// The app with its store, and a plain connection of the benchmark's own to it.
struct ServedStore {
    testing::ServedApp app;
    infra::db::Connection plain = [this] {
        testing::fill_task_store(app.root() / ".local/app.db", kTasks);
        return infra::db::Connection::open(app.root() / ".local/app.db", SQLITE_OPEN_READONLY).value();
    }();
    infra::db::Connection writer = infra::db::Connection::open(app.root() / ".local/app.db", SQLITE_OPEN_READWRITE).value();

    // A commit that changes a row (one that writes the same values leaves
    // the file as it was) but no count the calls answer.
    bool touch() { return writer.execute("UPDATE tasks SET updated_at = updated_at + 1 WHERE rowid = 1").has_value(); }
};

ServedStore& served()
{
    static ServedStore store;
    return store;
}

// Before each call: nothing (a quiet store, as a poller meets it), or a
// commit of another connection, so that no answer can come from memory.
enum class Between { Nothing, AWrite };

template <class Plain>
void compare_over_ipc(
    benchmark::State& state, std::string_view command, std::string_view body, Plain const& plain, Between between = Between::Nothing)
{
    auto& store = served();
    testing::RawConnection connection(store.app.port());
    auto const request = bench::ipc_request_text(store.app.port(), store.app.secret(), command, body);
    std::vector<double> ours;
    std::vector<double> reference;
    for (auto _ : state) {
        for (int call = 0; call < kCalls; ++call) {
            if (between == Between::AWrite && !store.touch()) {
                state.SkipWithError("the write between calls failed");
                return;
            }
            auto const sent = Clock::now();
            if (!connection.send(request) || testing::status_of(connection.receive_response()) != 200) {
                state.SkipWithError("the call failed");
                return;
            }
            ours.push_back(milliseconds_since(sent));
            auto const started = Clock::now();
            auto const result = plain(store.plain);
            if (!result) {
                state.SkipWithError(result.error().message.c_str());
                return;
            }
            reference.push_back(milliseconds_since(started));
        }
        state.SetIterationTime(bench::percentile(ours, 0.5) / 1000);
    }
    state.counters["ours_p50_ms"] = bench::percentile(ours, 0.5);
    state.counters["plain_p50_ms"] = bench::percentile(reference, 0.5);
    state.counters["ours_over_plain"] = bench::percentile(ours, 0.5) / bench::percentile(reference, 0.5);
}

void served_task_page_first(benchmark::State& state)
{
    compare_over_ipc(state, "list_tasks_page", R"({"payload":{"offset":0,"limit":20}})",
        [](infra::db::Connection& connection) { return testing::plain_task_page(connection, {.offset = 0, .limit = 20}); });
}

void served_task_page_status_failed(benchmark::State& state)
{
    compare_over_ipc(
        state, "list_tasks_page", R"({"payload":{"offset":0,"limit":20,"statusFilter":"failed"}})", [](infra::db::Connection& connection) {
            return testing::plain_task_page(connection, {.offset = 0, .limit = 20, .status = "failed"});
        });
}

void served_task_summary_counts(benchmark::State& state)
{
    compare_over_ipc(state, "task_summary_counts", "{}", testing::plain_summary_counts);
}

void served_task_summary_counts_after_a_write(benchmark::State& state)
{
    compare_over_ipc(state, "task_summary_counts", "{}", testing::plain_summary_counts, Between::AWrite);
}

void served_task_page_status_failed_after_a_write(benchmark::State& state)
{
    compare_over_ipc(
        state, "list_tasks_page", R"({"payload":{"offset":0,"limit":20,"statusFilter":"failed"}})",
        [](infra::db::Connection& connection) {
            return testing::plain_task_page(connection, {.offset = 0, .limit = 20, .status = "failed"});
        },
        Between::AWrite);
}

} // namespace

BENCHMARK(served_task_page_first)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(served_task_page_status_failed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(served_task_summary_counts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(served_task_summary_counts_after_a_write)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(served_task_page_status_failed_after_a_write)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
