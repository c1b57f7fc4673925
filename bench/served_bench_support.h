#pragma once

// Pieces the served-process benchmarks share: percentiles of samples, a
// process's resident memory and one raw IPC request over loopback.

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <fmt/format.h>

namespace velmora::bench {

// The sample at `fraction` (0.5 the median) of the sorted samples.
inline double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto const index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// A "Vm…:" or "Pss:"-style field of a /proc file in kibibytes; 0 when absent.
inline long proc_field_kib(std::string const& path, std::string_view field)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    }
    return 0;
}

inline double resident_megabytes(pid_t pid)
{
    return static_cast<double>(proc_field_kib(fmt::format("/proc/{}/status", pid), "VmRSS:")) / 1024;
}

// A kept-alive POST of `body` to /ipc/<command> carrying the launch secret.
inline std::string ipc_request_text(int port, std::string_view secret, std::string_view command, std::string_view body = "{}")
{
    return fmt::format("POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Velmora-Token: {}\r\nContent-Type: application/json\r\n"
                       "Content-Length: {}\r\n\r\n{}",
        command, port, secret, body.size(), body);
}

} // namespace velmora::bench
