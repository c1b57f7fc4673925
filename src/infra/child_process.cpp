#include "infra/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora::infra::child_process {

using core::AppResult;

namespace {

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

AppResult<pid_t> start(Command const& command, Descriptors const& descriptors)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    struct Cleanup {
        posix_spawnattr_t* attributes;
        posix_spawn_file_actions_t* actions;
        ~Cleanup()
        {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } cleanup {&attributes, &actions};

    // The child starts with no blocked signals and default handlers, whatever
    // the spawning thread had.
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    int result = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (result == 0)
        result = posix_spawnattr_setsigmask(&attributes, &empty);
    if (result == 0)
        result = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (result == 0 && descriptors.standard_input >= 0)
        result = posix_spawn_file_actions_adddup2(&actions, descriptors.standard_input, STDIN_FILENO);
    if (result == 0 && descriptors.standard_output >= 0)
        result = posix_spawn_file_actions_adddup2(&actions, descriptors.standard_output, STDOUT_FILENO);
    if (result == 0 && descriptors.standard_error >= 0)
        result = posix_spawn_file_actions_adddup2(&actions, descriptors.standard_error, STDERR_FILENO);
    if (result == 0 && command.working_dir)
        result = posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());
    if (result != 0)
        return system_error(result);

    std::vector<std::string> argv_texts {command.program.string()};
    argv_texts.insert(argv_texts.end(), command.arguments.begin(), command.arguments.end());
    auto argv = pointers_to(argv_texts);
    auto environment_texts = environment_of(command);
    auto envp = pointers_to(environment_texts);

    pid_t pid = -1;
    bool const search = command.program.native().find('/') == std::string::npos;
    result = search ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                    : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (result != 0)
        return system_error(result);
    return pid;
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
};

int milliseconds_until(Clock::time_point moment)
{
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now()).count();
    return static_cast<int>(std::max(left, decltype(left) {0}));
}

// Reads both pipes until each reaches its end. False when the deadline came
// first.
bool drain(int output, int error, Finished& finished, pid_t pid, Bounds bounds)
{
    std::array<pollfd, 2> polls {pollfd {output, POLLIN, 0}, pollfd {error, POLLIN, 0}};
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
            return true;
        if (bounds.deadline && Clock::now() >= *bounds.deadline)
            return false;
        if (bounds.watch && Clock::now() >= next_check) {
            if (!bounds.watch->keep_running()) {
                ::kill(pid, SIGKILL);
                bounds.watch = nullptr;
            } else {
                next_check = Clock::now() + bounds.watch->interval;
            }
        }
        if (ready <= 0)
            continue;
        for (std::size_t index = 0; index < polls.size(); ++index) {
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
    return true;
}

// The process's status once it ends before `deadline`; nullopt when it is
// still running then.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        pid_t const result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return status;
        if (result < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

AppResult<Finished> run_bounded(Command const& command, Bounds const& bounds)
{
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
    auto started = start(command, {null_input, output_pipe[1], error_pipe[1]});
    if (null_input >= 0)
        ::close(null_input);
    ::close(output_pipe[1]);
    ::close(error_pipe[1]);
    if (!started) {
        ::close(output_pipe[0]);
        ::close(error_pipe[0]);
        return std::unexpected(started.error());
    }
    Finished finished;
    bool const drained = drain(output_pipe[0], error_pipe[0], finished, *started, bounds);
    ::close(output_pipe[0]);
    ::close(error_pipe[0]);
    std::optional<int> status;
    if (!bounds.deadline)
        status = wait_for(*started);
    else if (drained)
        status = wait_until(*started, *bounds.deadline);
    if (!status) {
        ::kill(*started, SIGKILL);
        status = wait_for(*started);
        finished.timed_out = true;
    }
    finished.exit_code = exit_code_of(*status);
    return finished;
}

} // namespace

AppResult<Finished> run(Command const& command) { return run_bounded(command, {}); }

AppResult<Finished> run(Command const& command, Watch const& watch) { return run_bounded(command, {.watch = &watch}); }

AppResult<Finished> run(Command const& command, Limits const& limits)
{
    return run_bounded(command, {.deadline = Clock::now() + limits.time_limit, .capture_limit = limits.capture_limit});
}

AppResult<Child> spawn(Command const& command, int standard_output, int standard_error, int standard_input)
{
    auto pid = TRY(start(command, {standard_input, standard_output, standard_error}));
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
