#include "infra/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora::infra::child_process {

using core::AppResult;

namespace {

// The status of a child that could not become the program.
constexpr int kSetupFailedStatus = 127;

std::unexpected<core::AppError> system_error(int error_number)
{
    return core::app_error(std::error_code(error_number, std::generic_category()).message());
}

// The backend's environment with the command's settings laid over it.
std::vector<std::string> environment_of(Command const& command)
{
    std::map<std::string, std::string> variables;
    std::vector<std::string> order;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto const equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string name(text.substr(0, equals));
        if (variables.emplace(name, std::string(text.substr(equals + 1))).second)
            order.push_back(name);
    }
    for (auto const& [name, value] : command.environment) {
        if (variables.insert_or_assign(name, value).second)
            order.push_back(name);
    }
    std::vector<std::string> result;
    result.reserve(order.size());
    for (auto const& name : order)
        result.push_back(name + "=" + variables[name]);
    return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Descriptors {
    int standard_input = kInherit;
    int standard_output = kInherit;
    int standard_error = kInherit;
};

// How the process is bound to the backend (see the header). Only a run with
// a time limit leads a group of its own: outside the terminal's foreground
// group a program that prompts there (git asking for a password) stops, which
// only a limit ends.
enum class Tie { Loose, ToBackend, ToBackendInGroup };

// What the child sets up between fork and exec: only async-signal-safe calls,
// no allocation. Returns the errno of the step that failed.
int prepare_child(Descriptors const& descriptors, char const* working_dir, Tie tie, pid_t parent)
{
    if (tie != Tie::Loose) {
        // Killed when the backend ends, however it ends; a backend gone
        // before the request took effect is seen through the new parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            return errno;
        if (::getppid() != parent)
            ::_exit(kSetupFailedStatus);
    }
    if (tie == Tie::ToBackendInGroup && ::setpgid(0, 0) != 0)
        return errno;
    std::array<std::pair<int, int>, 3> const streams {
        std::pair {descriptors.standard_input, STDIN_FILENO},
        std::pair {descriptors.standard_output, STDOUT_FILENO},
        std::pair {descriptors.standard_error, STDERR_FILENO},
    };
    for (auto const& [from, to] : streams) {
        if (from < 0)
            continue;
        // dup2 onto itself keeps close-on-exec: clear it instead.
        int const result = from == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(from, to);
        if (result < 0)
            return errno;
    }
    if (working_dir != nullptr && ::chdir(working_dir) != 0)
        return errno;
    // The child starts with default handlers and no blocked signals, whatever
    // the spawning thread had; ignored signals stay ignored but for these two.
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current { };
        if (::sigaction(signal_number, nullptr, &current) != 0)
            continue;
        bool const reset = signal_number == SIGPIPE || signal_number == SIGCHLD || current.sa_handler != SIG_IGN;
        if (reset && current.sa_handler != SIG_DFL)
            ::sigaction(signal_number, &defaults, nullptr);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    return 0;
}

AppResult<pid_t> start(Command const& command, Descriptors const& descriptors, Tie tie)
{
    std::vector<std::string> argv_texts {command.program.string()};
    argv_texts.insert(argv_texts.end(), command.arguments.begin(), command.arguments.end());
    auto argv = pointers_to(argv_texts);
    auto environment_texts = environment_of(command);
    auto envp = pointers_to(environment_texts);
    bool const search = command.program.native().find('/') == std::string::npos;
    char const* working_dir = command.working_dir ? command.working_dir->c_str() : nullptr;

    // The child reports a failed step through this pipe; exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return system_error(errno);
    // No signal handler of the backend may run in the child before exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t const parent = ::getpid();
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        int error_number = prepare_child(descriptors, working_dir, tie, parent);
        if (error_number == 0) {
            if (search)
                ::execvpe(argv[0], argv.data(), envp.data());
            else
                ::execve(argv[0], argv.data(), envp.data());
            error_number = errno;
        }
        [[maybe_unused]] auto const written = ::write(report[1], &error_number, sizeof error_number);
        ::_exit(kSetupFailedStatus);
    }
    int const fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return system_error(fork_error);
    }
    int child_error = 0;
    ssize_t count = 0;
    do
        count = ::read(report[0], &child_error, sizeof child_error);
    while (count < 0 && errno == EINTR);
    ::close(report[0]);
    if (count <= 0)
        return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return system_error(child_error);
}

std::optional<int> exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return std::nullopt;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

using Clock = std::chrono::steady_clock;

struct Bounds {
    // Asked while the process runs; answering false kills it, and reading
    // goes on until the pipes close.
    Watch const* watch = nullptr;
    // Reading stops here.
    std::optional<Clock::time_point> deadline {};
    std::size_t capture_limit = Limits::kUncapped;
    std::stop_token stop {};
};

// What ended a run before the process did.
enum class Cut { None, Deadline, Stop };

// Becomes readable once the stop is requested.
class StopWake {
public:
    explicit StopWake(std::stop_token const& stop)
    {
        if (!stop.stop_possible())
            return;
        m_descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_descriptor >= 0)
            m_callback.emplace(stop, [descriptor = m_descriptor] {
                std::uint64_t const one = 1;
                [[maybe_unused]] auto const written = ::write(descriptor, &one, sizeof one);
            });
    }
    StopWake(StopWake const&) = delete;
    StopWake& operator=(StopWake const&) = delete;
    ~StopWake()
    {
        // Waits for a callback that is running, so the descriptor is its own
        // until it closes.
        m_callback.reset();
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
    std::optional<std::stop_callback<std::function<void()>>> m_callback;
};

int milliseconds_until(Clock::time_point moment)
{
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now()).count();
    return static_cast<int>(std::max(left, decltype(left) {0}));
}

// The process and the group it may lead, descendants included.
void kill_run(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Reads both pipes until each reaches its end, or until the deadline or the
// stop comes.
Cut drain(int output, int error, Finished& finished, pid_t pid, Bounds bounds, StopWake const& wake)
{
    std::array<pollfd, 3> polls {pollfd {output, POLLIN, 0}, pollfd {error, POLLIN, 0}, pollfd {wake.descriptor(), POLLIN, 0}};
    std::array<std::string*, 2> sinks {&finished.standard_output, &finished.standard_error};
    std::array<char, 16384> buffer {};
    int open_count = 2;
    auto next_check = Clock::now() + (bounds.watch ? bounds.watch->interval : std::chrono::milliseconds(0));
    while (open_count > 0) {
        int timeout = -1;
        if (bounds.watch)
            timeout = milliseconds_until(next_check);
        if (bounds.deadline) {
            int const left = milliseconds_until(*bounds.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        int const ready = ::poll(polls.data(), polls.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return Cut::None;
        if (bounds.stop.stop_requested())
            return Cut::Stop;
        if (bounds.deadline && Clock::now() >= *bounds.deadline)
            return Cut::Deadline;
        if (bounds.watch && Clock::now() >= next_check) {
            if (!bounds.watch->keep_running()) {
                kill_run(pid);
                bounds.watch = nullptr;
            } else {
                next_check = Clock::now() + bounds.watch->interval;
            }
        }
        if (ready <= 0)
            continue;
        for (std::size_t index = 0; index < sinks.size(); ++index) {
            if (polls[index].fd < 0 || polls[index].revents == 0)
                continue;
            auto const count = ::read(polls[index].fd, buffer.data(), buffer.size());
            if (count > 0) {
                auto& sink = *sinks[index];
                auto const room = bounds.capture_limit - std::min(bounds.capture_limit, sink.size());
                sink.append(buffer.data(), std::min(static_cast<std::size_t>(count), room));
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            polls[index].fd = -1;
            --open_count;
        }
    }
    return Cut::None;
}

// The process's status once it ends before `deadline` and the stop; nullopt
// with the cause when it is still running then.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline, std::stop_token const& stop, Cut& cut)
{
    for (;;) {
        int status = 0;
        pid_t const result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return status;
        if (result < 0 && errno != EINTR)
            return -1;
        if (stop.stop_requested()) {
            cut = Cut::Stop;
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            cut = Cut::Deadline;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

AppResult<Finished> run_bounded(Command const& command, Bounds const& bounds)
{
    if (bounds.stop.stop_requested())
        return Finished {.exit_code = std::nullopt, .standard_output = {}, .standard_error = {}, .stopped = true};
    int output_pipe[2];
    int error_pipe[2];
    if (::pipe2(output_pipe, O_CLOEXEC) != 0)
        return system_error(errno);
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        int const saved = errno;
        ::close(output_pipe[0]);
        ::close(output_pipe[1]);
        return system_error(saved);
    }
    int const null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto started = start(command, {null_input, output_pipe[1], error_pipe[1]}, bounds.deadline ? Tie::ToBackendInGroup : Tie::ToBackend);
    if (null_input >= 0)
        ::close(null_input);
    ::close(output_pipe[1]);
    ::close(error_pipe[1]);
    if (!started) {
        ::close(output_pipe[0]);
        ::close(error_pipe[0]);
        return std::unexpected(started.error());
    }
    StopWake const wake(bounds.stop);
    Finished finished;
    auto cut = drain(output_pipe[0], error_pipe[0], finished, *started, bounds, wake);
    ::close(output_pipe[0]);
    ::close(error_pipe[0]);
    std::optional<int> status;
    if (cut == Cut::None)
        status = bounds.deadline ? wait_until(*started, *bounds.deadline, bounds.stop, cut) : wait_for(*started);
    if (!status) {
        kill_run(*started);
        status = wait_for(*started);
        finished.timed_out = cut == Cut::Deadline;
        finished.stopped = cut == Cut::Stop;
    }
    finished.exit_code = exit_code_of(*status);
    return finished;
}

} // namespace

AppResult<Finished> run(Command const& command) { return run_bounded(command, {}); }

AppResult<Finished> run(Command const& command, Watch const& watch) { return run_bounded(command, {.watch = &watch}); }

AppResult<Finished> run(Command const& command, Limits const& limits)
{
    return run_bounded(command, {.deadline = Clock::now() + limits.time_limit, .capture_limit = limits.capture_limit, .stop = limits.stop});
}

AppResult<Child> spawn(Command const& command, int standard_output, int standard_error, int standard_input)
{
    auto pid = TRY(start(command, {standard_input, standard_output, standard_error}, Tie::Loose));
    return Child(pid);
}

void Child::collect(int status)
{
    m_exited = true;
    if (status < 0)
        return;
    m_exit_code = exit_code_of(status);
    if (WIFSIGNALED(status))
        m_term_signal = WTERMSIG(status);
}

std::optional<int> Child::wait()
{
    if (!m_exited)
        collect(wait_for(m_pid));
    return m_exit_code;
}

bool Child::try_wait()
{
    if (m_exited)
        return true;
    int status = 0;
    pid_t const result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == 0)
        return false;
    collect(result < 0 ? -1 : status);
    return true;
}

void Child::kill(int signal_number) const
{
    if (!m_exited)
        ::kill(m_pid, signal_number);
}

} // namespace velmora::infra::child_process
