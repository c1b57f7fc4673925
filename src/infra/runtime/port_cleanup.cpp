/*
 * Frees a TCP port by asking lsof for its listeners, parsing the process ids, dropping those that
 * must not be signalled, and then sending TERM and KILL to the rest. The call blocks for both
 * pauses once it has something to signal, and returns at once otherwise.
 */
#include "infra/runtime/port_cleanup.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/child_process.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::infra::runtime::port_cleanup {

using core::AppResult;
using namespace std::chrono_literals;

std::vector<pid_t> parse_pids(std::string_view output)
{
    std::vector<pid_t> pids;
    for (auto line : core::split_lines(output)) {
        line = core::trim_unicode(line);
        // from_chars takes a minus sign but no plus, so a leading plus is dropped first.
        if (line.starts_with('+'))
            line.remove_prefix(1);
        std::int32_t value = 0;
        auto const [last, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // The number must fill the line: "812" is taken, while "812 x" stops early and is skipped.
        if (line.empty() || error != std::errc {} || last != line.data() + line.size())
            continue;
        pids.push_back(value);
    }
    return pids;
}

bool may_signal(pid_t pid)
{
    if (pid <= 1 || pid == ::getpid())
        return false;
    struct stat status { };
    auto const folder = fmt::format("/proc/{}", pid);
    // The owner of the /proc folder stands for the owner of the process; one that has ended has no
    // folder and is refused.
    return ::stat(folder.c_str(), &status) == 0 && status.st_uid == ::getuid();
}

AppResult<std::size_t> kill_processes_listening_on_tcp_port(std::uint16_t port)
{
    // lsof exits with an error when it finds nothing, so "|| true" keeps an idle port from looking
    // like a failure.
    auto lookup = child_process::run({"sh", {"-c", fmt::format("lsof -nP -iTCP:{} -sTCP:LISTEN -t 2>/dev/null || true", port)}});
    if (!lookup)
        return core::format_error(kErrorLsof, port, lookup.error().message);
    std::vector<pid_t> pids;
    for (auto pid : parse_pids(core::to_valid_utf8(lookup->standard_output))) {
        if (may_signal(pid))
            pids.push_back(pid);
    }
    if (pids.empty())
        return 0;
    for (auto pid : pids)
        ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(400ms);
    for (auto pid : pids)
        ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(200ms);
    return pids.size();
}

} // namespace velmora::infra::runtime::port_cleanup
