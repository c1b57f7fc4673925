#include "infra/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::infra {

namespace {

std::unexpected<core::AppError> system_error(int error) { return core::app_error(std::strerror(error)); }

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(SpawnActions const&) = delete;
    SpawnActions& operator=(SpawnActions const&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

core::AppResult<ChildExit> run_child(std::filesystem::path const& program, std::vector<std::string> const& arguments, ChildOutput output)
{
    int pipe_fds[2] = {-1, -1};
    if (output == ChildOutput::Capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return system_error(errno);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (output == ChildOutput::Capture)
        posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    auto const program_text = program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_text.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int const spawned = ::posix_spawn(&pid, program_text.c_str(), actions.get(), nullptr, argv.data(), environ);
    close_fd(pipe_fds[1]);
    if (spawned != 0) {
        close_fd(pipe_fds[0]);
        return system_error(spawned);
    }

    ChildExit result;
    if (pipe_fds[0] >= 0) {
        char buffer[4096];
        for (;;) {
            auto const count = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (count > 0) {
                result.output.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            break;
        }
        close_fd(pipe_fds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return system_error(errno);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace velmora::infra
