#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "core/base/error.h"

// Child processes started from an argument vector, never through a shell.
// Error texts are the system's own ("No such file or directory").
//
// A process that `run` starts dies with the backend: it is killed when the
// backend ends in any way, a kill -9 included. One run within Limits leads a
// process group of its own, which its time limit or a stop request ends as a
// whole.
namespace velmora::infra::child_process {

struct Command {
    // Run as given; a bare name is looked up in PATH.
    std::filesystem::path program;
    std::vector<std::string> arguments {};
    // The backend's own working folder when absent.
    std::optional<std::filesystem::path> working_dir {};
    // Set over the backend's environment in order; a later entry wins.
    std::vector<std::pair<std::string, std::string>> environment {};
};

struct Finished {
    // Absent when a signal ended the process.
    std::optional<int> exit_code;
    std::string standard_output;
    std::string standard_error;
    // Killed at the end of its time limit (Limits).
    bool timed_out = false;
    // Killed at a stop request (Limits).
    bool stopped = false;

    bool succeeded() const { return exit_code == 0; }
};

// Runs `command` to its end with standard input on /dev/null, capturing both
// output streams whole. Fails only when the process cannot be started.
[[nodiscard]] core::AppResult<Finished> run(Command const& command);

// Asked at least every `interval` while the process runs; answering false
// kills it, and the run ends once its output streams close.
struct Watch {
    std::chrono::milliseconds interval;
    std::function<bool()> keep_running;
};

// As run, with `watch` asked between reads.
[[nodiscard]] core::AppResult<Finished> run(Command const& command, Watch const& watch);

// Bounds of a run whose process may hang or flood its output.
struct Limits {
    std::chrono::milliseconds time_limit;
    // Each output stream keeps its first bytes up to this count; the rest is
    // read and dropped, so that the process never blocks on a full pipe.
    std::size_t capture_limit = kUncapped;
    // A stop request kills the process at once; the run ends as killed by a
    // signal with `stopped` set.
    std::stop_token stop {};

    static constexpr std::size_t kUncapped = static_cast<std::size_t>(-1);
};

// As run, within `limits`: a process still running when its time is up is
// killed with SIGKILL and collected, and ends as killed by a signal with
// `timed_out` set. Reading stops then too, so a descendant that holds the
// pipes open keeps nobody waiting.
[[nodiscard]] core::AppResult<Finished> run(Command const& command, Limits const& limits);

// A started process whose end is still to be collected. Dropping the handle
// neither stops nor reaps the process; call `wait` or `try_wait`. Unlike a
// run's, such a process outlives the backend: it may outlive the thread that
// started it too, and the kernel's parent-death signal follows that thread.
class Child {
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    {
    }

    pid_t pid() const { return m_pid; }
    // Blocks until the process ends; its exit code, or nullopt after a signal.
    std::optional<int> wait();
    // Whether the process has ended, collecting it when it has.
    bool try_wait();
    // Sends `signal_number` unless the process was already collected.
    void kill(int signal_number) const;
    bool has_exited() const { return m_exited; }
    // The exit code, once collected; nullopt after a signal.
    std::optional<int> exit_code() const { return m_exit_code; }
    // The signal that ended the process, once collected.
    std::optional<int> term_signal() const { return m_term_signal; }

private:
    void collect(int status);

    pid_t m_pid;
    bool m_exited = false;
    std::optional<int> m_exit_code;
    std::optional<int> m_term_signal;
};

inline constexpr int kInherit = -1;

// Starts `command` with its standard streams on the given descriptors, or on
// the backend's own where kInherit is given.
[[nodiscard]] core::AppResult<Child> spawn(Command const& command, int standard_output, int standard_error, int standard_input = kInherit);

} // namespace velmora::infra::child_process
