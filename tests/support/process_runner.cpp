/*
 * Runs a program to its end and hands back its output and exit status. The child writes into two
 * pipes, which the parent empties until both close, and only then is the child reaped.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace velmora::testing {

namespace {

// Both pipes are read in turn as data arrives. Reading one to its end first could deadlock, with
// the child blocked on a full second pipe. Takes over both descriptors and closes each at its end
// of stream.
void drain(int out_fd, int err_fd, ProcessResult& result)
{
    std::array<pollfd, 2> fds {{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto count = read(fds[i].fd, buffer, sizeof buffer);
            if (count <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            (i == 0 ? result.standard_output : result.standard_error).append(buffer, static_cast<std::size_t>(count));
        }
    }
}

} // namespace

ProcessResult run_process(
    std::vector<std::string> const& argv, std::map<std::string, std::string> const& environment, std::filesystem::path const& working_dir)
{
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 do not
    // carry the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_texts;
    for (auto const& [key, value] : environment)
        env_texts.push_back(key + "=" + value);
    // Pointers are taken only once `env_texts` is complete, because growing that vector could move
    // its strings.
    std::vector<char*> env;
    for (auto& text : env_texts)
        env.push_back(text.data());
    env.push_back(nullptr);

    pid_t pid = 0;
    // There is no PATH search here, so `argv` must be non-empty and start with a path to the
    // program.
    int spawned = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed, or the pipes would never report end of stream and
    // `drain` would wait forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("posix_spawn failed");
    }

    ProcessResult result;
    drain(out_pipe[0], err_pipe[0], result);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as a shell does: signal 9 gives 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace velmora::testing
