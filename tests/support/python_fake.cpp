/*
 * Runs a Python script as a fake server and learns from its first output line where to reach it.
 * The constructor returns only once a valid port has been read, so the base URL is ready for use
 * from then on. Every failure after the spawn attempt, like the destructor, goes through the same
 * shutdown path.
 */
#include "support/python_fake.h"

#include "core/base/text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora::testing {

namespace {

// Generous: a fake starts in well under a second on a quiet machine.
constexpr int kStartupTimeoutMs = 60000;
constexpr auto kStopGracePeriod = std::chrono::seconds(3);

[[noreturn]] void fail(std::string const& what) { throw std::runtime_error("python fake: " + what); }

// Reads up to the first newline, waiting at most kStartupTimeoutMs in all.
std::string read_first_line(int fd)
{
    std::string line;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartupTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        // The deadline is shared by all reads, so a script that sends its line in pieces gains no
        // extra time.
        auto const remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd descriptor {fd, POLLIN, 0};
        // Clamped at zero because poll takes a negative timeout as waiting without end.
        int const ready = poll(&descriptor, 1, static_cast<int>(std::max<long>(remaining.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            fail("no port line in time");
        char buffer[256];
        ssize_t const count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            fail("exited before printing its port");
        line.append(buffer, static_cast<size_t>(count));
    }
    // Anything read after the first newline is dropped.
    return line.substr(0, line.find('\n'));
}

} // namespace

PythonFake::PythonFake(std::filesystem::path const& script, std::vector<std::string> const& args)
{
    int stdin_pipe[2];
    int stdout_pipe[2];
    // Close-on-exec keeps our ends out of other children spawned meanwhile.
    if (pipe2(stdin_pipe, O_CLOEXEC) != 0)
        fail(std::string("pipe: ") + std::strerror(errno));
    if (pipe2(stdout_pipe, O_CLOEXEC) != 0) {
        close(stdin_pipe[0]);
        close(stdin_pipe[1]);
        fail(std::string("pipe: ") + std::strerror(errno));
    }

    // "-u" turns off Python's buffering, which would otherwise hold back the port line on a pipe.
    std::vector<std::string> arguments {"python3", "-u", script.string()};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], STDOUT_FILENO);
    int const spawn_error = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the child's ends are closed so that a script that dies early shows up as end
    // of stream on its output at once, not as a time-out.
    close(stdin_pipe[0]);
    close(stdout_pipe[1]);
    m_stdin = stdin_pipe[1];
    m_stdout = stdout_pipe[0];
    if (spawn_error != 0) {
        // After a failed spawn the pid is unspecified; -1 makes `stop` close the pipes without
        // signalling some other process.
        m_pid = -1;
        stop();
        fail(std::string("spawn python3: ") + std::strerror(spawn_error));
    }

    // A constructor that throws gets no destructor call, so the child and the pipes have to be
    // released here.
    try {
        std::string const line = read_first_line(m_stdout);
        auto const port = core::parse_unsigned_decimal(core::trim_unicode(line));
        // "41234" passes; "0", "70000" and text that is no number are refused.
        if (!port || *port == 0 || *port > 65535)
            fail("first line is not a port: " + line);
        m_port = static_cast<std::uint16_t>(*port);
    } catch (...) {
        stop();
        throw;
    }
    m_base_url = "http://127.0.0.1:" + std::to_string(m_port);
}

PythonFake::~PythonFake() { stop(); }

// Can be called at any stage of construction and more than once, since closed descriptors and an
// ended process are marked with -1.
void PythonFake::stop()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_stdout >= 0)
        close(m_stdout);
    m_stdin = m_stdout = -1;
    if (m_pid <= 0)
        return;

    // By now the script's stdin is closed as well, so it may already be exiting. If it outlasts
    // the grace period it is killed, and the blocking wait then reaps it.
    kill(m_pid, SIGTERM);
    auto const deadline = std::chrono::steady_clock::now() + kStopGracePeriod;
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

} // namespace velmora::testing
