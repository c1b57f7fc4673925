// A preparation download of a 1 GiB file from a loopback static server
// (Python's http.server, a sparse file) into its .part file, beside curl
// writing the same file in the same run. The download streams to disk, so the
// benchmark process's resident set must not grow with the file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "core/preparation/preparation_download.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kFileBytes = 1ull << 30;

// "VmHWM" (peak resident set) or "VmRSS" of this process, in kB.
long own_status_kb(std::string const& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon added to the name makes the match cover the whole field. std::stol then skips the
    // padding and stops at the unit, so "VmRSS:   5120 kB" gives 5120. A field that is not found
    // gives -1.
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void preparation_download_1gib(benchmark::State& state)
{
    testing::TempDir folder;
    auto const served = folder / "served";
    std::filesystem::create_directories(served);
    std::ofstream(served / "large.bin").close();
    // resize_file needs an existing file, hence the empty one made just before. Growing it leaves
    // a hole that reads as zeros, so no gigabyte has to be written first.
    std::filesystem::resize_file(served / "large.bin", kFileBytes);

    // The port falls between 20000 and 39999 and depends on the process id: 12345 gives 12352 and
    // so port 32352.
    int const port = 20000 + static_cast<int>((getpid() + 7) % 20000);
    pid_t const server = fork();
    if (server == 0) {
        ::chdir(served.c_str());
        // The server hands out its working directory, so the chdir must come first. execl returns
        // only on failure, and _exit then ends the child without running the parent's exit
        // handlers or flushing its copied buffers.
        execl("/usr/bin/python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1", nullptr);
        _exit(127);
    }
    auto const url = "http://127.0.0.1:" + std::to_string(port) + "/large.bin";
    // Python needs a moment to start listening. Each try asks for the headers only, so no body is
    // transferred before the memory readings.
    for (int tries = 0; tries < 50; ++tries) {
        if (testing::run_process({"/usr/bin/curl", "-s", "-f", "-I", url}, {}, folder.path()).exit_status == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    long const rss_before = own_status_kb("VmRSS");
    // The kernel's peak only rises here, so the later difference is what the loop added. The
    // server and curl are separate processes and do not count.
    long const peak_before = own_status_kb("VmHWM");
    double ours_seconds = 0;
    double curl_seconds = 0;
    for (auto _ : state) {
        auto const started = Clock::now();
        auto const downloaded = core::preparation::download_to_file(url, folder / "large.bin.part",
            [](std::uint64_t, std::optional<std::uint64_t>) -> core::AppResult<void> { return {}; }, {.attempts = 1});
        ours_seconds = seconds_since(started);
        if (!downloaded) {
            state.SkipWithError(downloaded.error().message.c_str());
            break;
        }
        auto const curl_started = Clock::now();
        if (testing::run_process({"/usr/bin/curl", "-s", "-f", "-o", (folder / "curl.bin").string(), url}, {}, folder.path()).exit_status
            != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        curl_seconds = seconds_since(curl_started);
    }
    long const rss_after = own_status_kb("VmRSS");
    long const peak_after = own_status_kb("VmHWM");
    // Both error exits break out of the loop and still get here, so the server is stopped and
    // reaped before the folder goes away.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    double const mib = static_cast<double>(kFileBytes) / (1 << 20);
    state.counters["ours_MiB_per_s"] = ours_seconds > 0 ? mib / ours_seconds : 0;
    state.counters["curl_MiB_per_s"] = curl_seconds > 0 ? mib / curl_seconds : 0;
    // Above 1 the download took longer than curl: 3 s against 2 s gives 1.5. A time left at zero
    // by a failure reports 0 instead of dividing by it.
    state.counters["time_ratio"] = curl_seconds > 0 ? ours_seconds / curl_seconds : 0;
    state.counters["rss_before_MB"] = rss_before / 1024.0;
    state.counters["rss_after_MB"] = rss_after / 1024.0;
    state.counters["peak_growth_MB"] = (peak_after - peak_before) / 1024.0;
    state.counters["file_GiB"] = static_cast<double>(kFileBytes) / (1u << 30);
}

} // namespace

BENCHMARK(preparation_download_1gib)->Iterations(1)->Unit(benchmark::kSecond);
