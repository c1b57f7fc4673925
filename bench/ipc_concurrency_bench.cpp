// IPC over the headless shell's loopback HTTP under concurrency: kept-alive
// clients calling one command, beside a bare libmicrohttpd server on the same
// loopback with the same threading answering the same bytes, in the same run.
// Reports throughput and its ratio to the bare server, p50, p99 and the
// slowest call (a stall shows there). The calls: a shell call the server
// answers on its own thread (the transport alone), a settings read answered
// from memory, the product library's list, which queries the database on
// every call, and three reads of a store of a thousand tasks (one task, the
// summary counts, the task centre's first page).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <microhttpd.h>

#include "served_bench_support.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerClient = 2000;

// Answers every request with one fixed body once the request body is in.
class BareServer {
public:
    explicit BareServer(std::string body)
        : m_body(std::move(body))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, &BareServer::on_request, this,
            MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_END);
        auto const* info = m_daemon ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
        m_port = info ? info->port : 0;
    }
    ~BareServer()
    {
        if (m_daemon)
            MHD_stop_daemon(m_daemon);
    }
    BareServer(BareServer const&) = delete;
    BareServer& operator=(BareServer const&) = delete;

    int port() const { return m_port; }

private:
    static MHD_Result on_request(void* self, MHD_Connection* connection, char const*, char const*, char const*, char const*,
        std::size_t* upload_size, void** context)
    {
        static int started;
        if (!*context) {
            *context = &started;
            return MHD_YES;
        }
        if (*upload_size != 0) {
            *upload_size = 0;
            return MHD_YES;
        }
        auto const& body = static_cast<BareServer*>(self)->m_body;
        auto* response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(response, "Content-Type", "application/json");
        auto const result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }

    std::string m_body;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
};

struct Load {
    double calls_per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
    int failures = 0;
};

// `clients` threads, each on one kept-alive connection, each making kCallsPerClient calls.
Load run_load(int port, std::string const& request, int clients)
{
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    auto const started = Clock::now();
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            try {
                testing::RawConnection connection(port);
                auto& samples = latencies[static_cast<std::size_t>(client)];
                samples.reserve(kCallsPerClient);
                for (int call = 0; call < kCallsPerClient; ++call) {
                    auto const sent = Clock::now();
                    if (!connection.send(request) || testing::status_of(connection.receive_response()) != 200) {
                        ++failures;
                        return;
                    }
                    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                }
            } catch (std::exception const&) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    double const seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto const& samples : latencies)
        all.insert(all.end(), samples.begin(), samples.end());
    return {.calls_per_second = static_cast<double>(all.size()) / seconds,
        .p50_ms = bench::percentile(all, 0.5),
        .p99_ms = bench::percentile(all, 0.99),
        .max_ms = bench::percentile(all, 1),
        .failures = failures};
}

// The store of the task reads: a thousand tasks from make_task_store.py.
constexpr int kStoredTasks = 1000;
enum class Store { Empty, Tasks };

void ipc_kept_alive_clients_against_bare_server(
    benchmark::State& state, std::string_view command, std::string_view body = "{}", Store store = Store::Empty)
{
    int const clients = static_cast<int>(state.range(0));
    testing::ServedApp app;
    if (store == Store::Tasks)
        testing::fill_task_store(app.root() / ".local/app.db", kStoredTasks);
    auto const request = bench::ipc_request_text(app.port(), app.secret(), command, body);
    testing::RawConnection probe(app.port());
    if (!probe.send(request)) {
        state.SkipWithError("the served app did not answer");
        return;
    }
    auto const probed = probe.receive_response();
    if (testing::status_of(probed) != 200) {
        state.SkipWithError(probed.c_str());
        return;
    }
    BareServer bare(testing::body_of(probed));
    auto const bare_request = bench::ipc_request_text(bare.port(), app.secret(), command, body);

    Load ours;
    Load baseline;
    for (auto _ : state) {
        baseline = run_load(bare.port(), bare_request, clients);
        ours = run_load(app.port(), request, clients);
        state.SetIterationTime(static_cast<double>(clients * kCallsPerClient) / ours.calls_per_second);
    }
    if (ours.failures + baseline.failures > 0)
        state.SkipWithError("calls failed");
    state.counters["ours_calls_per_s"] = ours.calls_per_second;
    state.counters["bare_calls_per_s"] = baseline.calls_per_second;
    state.counters["ratio"] = ours.calls_per_second / baseline.calls_per_second;
    state.counters["ours_p50_ms"] = ours.p50_ms;
    state.counters["ours_p99_ms"] = ours.p99_ms;
    state.counters["ours_max_ms"] = ours.max_ms;
    state.counters["bare_p50_ms"] = baseline.p50_ms;
    state.counters["bare_p99_ms"] = baseline.p99_ms;
}

// One client, then eight.
void kept_alive_runs(benchmark::internal::Benchmark* runs)
{
    runs->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK_CAPTURE(ipc_kept_alive_clients_against_bare_server, shell_app_version, "shell/app_version")->Apply(kept_alive_runs);
BENCHMARK_CAPTURE(ipc_kept_alive_clients_against_bare_server, get_app_locale, "get_app_locale")->Apply(kept_alive_runs);
BENCHMARK_CAPTURE(ipc_kept_alive_clients_against_bare_server, list_library_products, "list_library_products")->Apply(kept_alive_runs);
BENCHMARK_CAPTURE(
    ipc_kept_alive_clients_against_bare_server, get_task, "get_task", R"({"payload":{"taskId":"task-0000500"}})", Store::Tasks)
    ->Apply(kept_alive_runs);
BENCHMARK_CAPTURE(ipc_kept_alive_clients_against_bare_server, task_summary_counts, "task_summary_counts", "{}", Store::Tasks)
    ->Apply(kept_alive_runs);
BENCHMARK_CAPTURE(
    ipc_kept_alive_clients_against_bare_server, list_tasks_page, "list_tasks_page", R"({"payload":{"offset":0,"limit":20}})", Store::Tasks)
    ->Apply(kept_alive_runs);

} // namespace
