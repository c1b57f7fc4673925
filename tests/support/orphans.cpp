/*
 * Lets tests follow processes they did not start directly, from reading a pid out of a file to
 * learning how that process ended. The waits poll every 10 ms against a steady-clock deadline, so
 * a hung process cannot block a test for good.
 */
#include "support/orphans.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace velmora::testing {

OrphanCatcher::OrphanCatcher() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

OrphanCatcher::~OrphanCatcher() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

int ending_signal(pid_t pid, std::chrono::milliseconds give_up)
{
    auto const deadline = std::chrono::steady_clock::now() + give_up;
    int status = 0;
    // Zero means the process is still running; once it has ended, this same call reaps it and
    // fills `status`.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool wait_until_gone(pid_t pid, std::chrono::milliseconds give_up)
{
    auto const deadline = std::chrono::steady_clock::now() + give_up;
    for (;;) {
        // Reaping comes first because a zombie still answers signal 0, so an ended child would
        // otherwise seem alive until the deadline.
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t wait_for_pid_file(std::filesystem::path const& path, std::chrono::milliseconds give_up)
{
    auto const deadline = std::chrono::steady_clock::now() + give_up;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            // The closing newline proves the write is complete; without it, "12" of a half-written
            // "1234" would pass for a pid.
            auto const text = read_file(path);
            if (text.ends_with('\n'))
                return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

} // namespace velmora::testing
