// Peak memory of the served app while it sends a 2 GB asset, beside a bare
// static file server (Python's http.server) sending the same file in the same
// run. A file answer streams from its descriptor, so the peak stays near the
// idle figure whatever the file size.

#include <benchmark/benchmark.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/process_runner.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora;

constexpr std::uintmax_t kAssetBytes = 2ull << 30;

// "VmHWM" (peak resident set) or "VmRSS" of a process, in kB.
long status_kb(pid_t pid, std::string const& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

bool fetch_to_null(std::string const& url, std::string const& header, std::filesystem::path const& folder)
{
    auto result = testing::run_process({"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "-H", header, url}, {}, folder);
    return result.exit_status == 0;
}

void served_asset_peak_rss(benchmark::State& state)
{
    testing::ServedApp app;
    auto const asset = app.home() / "media/large.bin";
    std::filesystem::create_directories(asset.parent_path());
    std::ofstream(asset).close();
    std::filesystem::resize_file(asset, kAssetBytes); // sparse: no disk, same bytes to send

    // The baseline serves the same folder on its own port.
    int const port = 20000 + static_cast<int>(getpid() % 20000);
    pid_t const baseline = fork();
    if (baseline == 0) {
        ::chdir(asset.parent_path().c_str());
        execl("/usr/bin/python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1", nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    long ours_idle = status_kb(app.pid(), "VmRSS");
    long baseline_idle = status_kb(baseline, "VmRSS");
    for (auto _ : state) {
        if (!fetch_to_null(app.base_url() + "/asset/" + asset.string(), "X-Velmora-Token: " + app.secret(), app.home())
            || !fetch_to_null("http://127.0.0.1:" + std::to_string(port) + "/large.bin", "X-Bench: 1", app.home())) {
            state.SkipWithError("a download failed");
            break;
        }
    }
    long const ours_peak = status_kb(app.pid(), "VmHWM");
    long const baseline_peak = status_kb(baseline, "VmHWM");
    kill(baseline, SIGTERM);
    waitpid(baseline, nullptr, 0);

    state.counters["ours_idle_MB"] = ours_idle / 1024.0;
    state.counters["ours_peak_MB"] = ours_peak / 1024.0;
    state.counters["baseline_idle_MB"] = baseline_idle / 1024.0;
    state.counters["baseline_peak_MB"] = baseline_peak / 1024.0;
    state.counters["peak_ratio"] = baseline_peak > 0 ? static_cast<double>(ours_peak) / baseline_peak : 0;
    state.counters["asset_GB"] = static_cast<double>(kAssetBytes) / (1u << 30);
}

} // namespace

BENCHMARK(served_asset_peak_rss)->Iterations(1)->Unit(benchmark::kSecond);
