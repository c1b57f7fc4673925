// IPC over the headless shell's loopback HTTP under concurrency: kept-alive
// clients calling one command, beside a bare libmicrohttpd server on the same
// loopback with the same threading answering the same bytes, in the same run.
// After a warm-up of both, five rounds each run both servers back to back.
// Reports the median throughput of each, the median of the rounds' ratios
// (and the lowest), p50, p99 and the slowest call over all rounds (a stall
// shows there), and each server's CPU time per call. The calls: a shell call the server
// answers on its own thread (the transport alone), a settings read answered
// from memory, the product library's list and three reads of a store of a
// thousand tasks (one task, the summary counts, the task centre's first
// page). The stores are quiet, so the four database reads are answered from
// the texts kept since the last commit; task_centre_served_bench measures the
// page and the counts after a write too.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <microhttpd.h>

#include "served_bench_support.h"
#include "shell/headless_shell.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/task_store.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerClient = 2000;
constexpr int kWarmUpCallsPerClient = 200;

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
            MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE, shell::kServedPollingThreads,
            MHD_OPTION_END);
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

// One load run: its throughput, every call's latency, and the CPU time the
// server spent on it.
struct Load {
    double calls_per_second = 0;
    std::vector<double> latencies_ms;
    double server_cpu_seconds = 0;
    int failures = 0;
};

double seconds_of(timespec const& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9; }

double clock_seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return seconds_of(now);
}

// User and system time of another process, from /proc/<pid>/stat.
double process_cpu_seconds(pid_t pid)
{
    std::ifstream file(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command name, which sits in parentheses: state is
    // the first, utime the 12th and stime the 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `clients` threads, each on one kept-alive connection, each making `calls`
// calls. The server's CPU time is that of `server_pid`, or for a server in
// this process, this process's time less the clients' own.
Load run_load(int port, std::string const& request, int clients, int calls, std::optional<pid_t> server_pid = std::nullopt)
{
    Load load;
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::vector<double> client_cpu(static_cast<std::size_t>(clients));
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    double const cpu_before = server_pid ? process_cpu_seconds(*server_pid) : clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    auto const started = Clock::now();
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            auto const index = static_cast<std::size_t>(client);
            try {
                testing::RawConnection connection(port);
                auto& samples = latencies[index];
                samples.reserve(static_cast<std::size_t>(calls));
                for (int call = 0; call < calls; ++call) {
                    auto const sent = Clock::now();
                    if (!connection.send(request) || testing::status_of(connection.receive_response()) != 200) {
                        ++failures;
                        break;
                    }
                    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                }
            } catch (std::exception const&) {
                ++failures;
            }
            client_cpu[index] = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        });
    }
    for (auto& thread : threads)
        thread.join();
    double const seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (server_pid) {
        load.server_cpu_seconds = process_cpu_seconds(*server_pid) - cpu_before;
    } else {
        load.server_cpu_seconds = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_before;
        for (double spent : client_cpu)
            load.server_cpu_seconds -= spent;
    }
    for (auto const& samples : latencies)
        load.latencies_ms.insert(load.latencies_ms.end(), samples.begin(), samples.end());
    load.calls_per_second = static_cast<double>(load.latencies_ms.size()) / seconds;
    load.failures = failures;
    return load;
}

double median(std::vector<double> values) { return bench::percentile(std::move(values), 0.5); }

// The rounds of one server: per-round throughput, all latencies, and the CPU
// per call.
struct Rounds {
    std::vector<double> calls_per_second;
    std::vector<double> latencies_ms;
    double server_cpu_seconds = 0;
    int failures = 0;

    void add(Load const& load)
    {
        calls_per_second.push_back(load.calls_per_second);
        latencies_ms.insert(latencies_ms.end(), load.latencies_ms.begin(), load.latencies_ms.end());
        server_cpu_seconds += load.server_cpu_seconds;
        failures += load.failures;
    }
    double cpu_us_per_call() const
    {
        return latencies_ms.empty() ? 0 : server_cpu_seconds * 1e6 / static_cast<double>(latencies_ms.size());
    }
};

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

    // Both servers warm up first (connections, caches, the pool's threads);
    // then each round runs both back to back, in turns first, so that a
    // change of the machine's load between them weighs on both alike. The
    // ratio is the median of the rounds' own ratios.
    auto const app_pid = app.pid();
    run_load(bare.port(), bare_request, clients, kWarmUpCallsPerClient);
    run_load(app.port(), request, clients, kWarmUpCallsPerClient, app_pid);
    Rounds ours;
    Rounds baseline;
    std::vector<double> ratios;
    for (auto _ : state) {
        bool const bare_first = ratios.size() % 2 == 0;
        Load bare_load;
        if (bare_first)
            bare_load = run_load(bare.port(), bare_request, clients, kCallsPerClient);
        auto const our_load = run_load(app.port(), request, clients, kCallsPerClient, app_pid);
        if (!bare_first)
            bare_load = run_load(bare.port(), bare_request, clients, kCallsPerClient);
        ours.add(our_load);
        baseline.add(bare_load);
        ratios.push_back(our_load.calls_per_second / bare_load.calls_per_second);
        state.SetIterationTime(static_cast<double>(clients * kCallsPerClient) / our_load.calls_per_second);
    }
    if (ours.failures + baseline.failures > 0)
        state.SkipWithError("calls failed");
    state.counters["ours_calls_per_s"] = median(ours.calls_per_second);
    state.counters["bare_calls_per_s"] = median(baseline.calls_per_second);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_lowest"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ours_p50_ms"] = bench::percentile(ours.latencies_ms, 0.5);
    state.counters["ours_p99_ms"] = bench::percentile(ours.latencies_ms, 0.99);
    state.counters["ours_max_ms"] = bench::percentile(ours.latencies_ms, 1);
    state.counters["bare_p50_ms"] = bench::percentile(baseline.latencies_ms, 0.5);
    state.counters["bare_p99_ms"] = bench::percentile(baseline.latencies_ms, 0.99);
    state.counters["ours_cpu_us_per_call"] = ours.cpu_us_per_call();
    state.counters["bare_cpu_us_per_call"] = baseline.cpu_us_per_call();
}

// One client, then eight.
void kept_alive_runs(benchmark::internal::Benchmark* runs)
{
    runs->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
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
