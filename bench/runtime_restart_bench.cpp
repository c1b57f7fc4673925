// The restart step of a preparation against the engine's own start, in the
// same run, on the fake ComfyUI of a fake runtime bundle (its interpreter
// wrapper and main.py):
//   engine_start: the engine launched directly, from the spawn until its
//                 /system_stats answers 200 (probed every 5 ms);
//   restart:      stop_managed_process + ensure_started on a
//                 ComfyRuntimeManager with the default runtime settings,
//                 managing the same engine, as a preparation restarts it.
// The two alternate for several rounds; the counters are their medians and
// the ratio of the medians, restart over engine_start.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "infra/child_process.h"
#include "infra/runtime/runtime_manager.h"
#include "support/runtime_bundle.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;

double median_ms(std::vector<Clock::duration> times)
{
    std::ranges::sort(times);
    return std::chrono::duration<double, std::milli>(times[times.size() / 2]).count();
}

// From the spawn of the engine until it answers its health check.
core::AppResult<Clock::duration> direct_engine_start(infra::config::AppConfig const& config, std::uint16_t port, int quiet)
{
    auto const main = config.runtime.default_comfyui_main_path();
    auto const url = infra::config::resolve_comfyui_base_url("127.0.0.1", port);
    auto const started = Clock::now();
    auto child
        = TRY(infra::child_process::spawn({config.runtime.default_python_path(),
                                              {main.string(), "--listen", "127.0.0.1", "--port", std::to_string(port)}, main.parent_path()},
            quiet, quiet));
    while (!testing::comfyui_answers(url)) {
        if (child.try_wait() || Clock::now() - started > std::chrono::seconds(30)) {
            child.kill(SIGKILL);
            child.wait();
            return core::app_error("the engine did not answer");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto const took = Clock::now() - started;
    child.kill(SIGKILL);
    child.wait();
    return took;
}

void runtime_restart_against_engine_start(benchmark::State& state)
{
    testing::TempDir folder;
    auto const bundle = testing::build_fake_runtime_bundle(folder / "fake");
    auto config = testing::runtime_test_config(folder / "app", testing::free_tcp_port());
    config.runtime.bundle_source = bundle.tree().string();
    auto manager = infra::runtime::ComfyRuntimeManager::create(config, {});
    if (!manager) {
        state.SkipWithError(manager.error().message.c_str());
        return;
    }
    // The first start installs the runtime and asks the engine for its flags.
    if (auto started = (*manager)->ensure_started(); !started) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    auto const direct_port = testing::free_tcp_port();
    int const quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    std::vector<Clock::duration> engine_starts;
    std::vector<Clock::duration> restarts;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            auto const engine = direct_engine_start(config, direct_port, quiet);
            if (!engine) {
                state.SkipWithError(engine.error().message.c_str());
                break;
            }
            engine_starts.push_back(*engine);
            auto const started = Clock::now();
            (*manager)->stop_managed_process();
            auto const restarted = (*manager)->ensure_started();
            restarts.push_back(Clock::now() - started);
            if (!restarted) {
                state.SkipWithError(restarted.error().message.c_str());
                break;
            }
        }
    }
    ::close(quiet);
    if (engine_starts.empty() || restarts.empty())
        return;
    auto const engine_ms = median_ms(engine_starts);
    auto const restart_ms = median_ms(restarts);
    state.counters["engine_start_ms"] = engine_ms;
    state.counters["restart_ms"] = restart_ms;
    state.counters["restart_over_engine_start"] = restart_ms / engine_ms;
    state.counters["rounds"] = static_cast<double>(restarts.size());
}

} // namespace

BENCHMARK(runtime_restart_against_engine_start)->Iterations(1)->Unit(benchmark::kSecond);
