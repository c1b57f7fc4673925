#include "infra/launcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace velmora::infra {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

std::unexpected<core::AppError> system_error(int error_number)
{
    return core::app_error(std::error_code(error_number, std::generic_category()).message());
}

bool is_unreserved_or_slash(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.'
        || byte == '_' || byte == '~' || byte == '/';
}

AppResult<fs::path> absolute_path(fs::path const& path)
{
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error)
        return core::app_error(error.message());
    return absolute;
}

// Holds the spawn attributes and file actions for one spawn.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    // The child starts with no blocked signals and default handlers, whatever
    // the spawning thread had, and with nothing of ours on stdin or stdout.
    int prepare()
    {
        sigset_t empty;
        sigset_t defaults;
        sigemptyset(&empty);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        int result = posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (result == 0)
            result = posix_spawnattr_setsigmask(&m_attributes, &empty);
        if (result == 0)
            result = posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        if (result == 0)
            result = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (result == 0)
            result = posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        return result;
    }

    posix_spawnattr_t const* attributes() const { return &m_attributes; }
    posix_spawn_file_actions_t const* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

AppResult<pid_t> spawn_child(std::vector<std::string> const& argv)
{
    if (argv.empty())
        return system_error(EINVAL);
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (auto const& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    SpawnSetup setup;
    if (int const result = setup.prepare(); result != 0)
        return system_error(result);
    pid_t pid = -1;
    if (int const result = posix_spawnp(&pid, arguments[0], setup.actions(), setup.attributes(), arguments.data(), environ); result != 0)
        return system_error(result);
    return pid;
}

// Waiting only keeps the helper from lingering as a zombie.
void reap_in_background(pid_t pid)
{
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
}

// Runs a helper whose exit status tells whether it did its work; one still
// running after `patience` is taken to be doing it.
AppResult<void> run_helper(std::vector<std::string> const& argv, std::chrono::milliseconds patience)
{
    auto const status = TRY(spawn_and_wait(argv, patience));
    if (status && *status != 0)
        return core::app_error(fmt::format(fmt::runtime(kHelperExited), argv.front(), *status));
    return {};
}

constexpr auto kFileManagerPatience = std::chrono::seconds(6);
constexpr auto kOpenFolderPatience = std::chrono::seconds(3);

} // namespace

AppResult<pid_t> spawn_detached(std::vector<std::string> const& argv)
{
    auto const pid = TRY(spawn_child(argv));
    reap_in_background(pid);
    return pid;
}

AppResult<std::optional<int>> spawn_and_wait(std::vector<std::string> const& argv, std::chrono::milliseconds patience)
{
    auto const pid = TRY(spawn_child(argv));
    auto const deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        int status = 0;
        pid_t const ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (ended < 0 && errno != EINTR)
            return system_error(errno);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reap_in_background(pid);
    return std::optional<int> {};
}

std::string file_uri(fs::path const& absolute_path)
{
    std::string uri = "file://";
    for (unsigned char byte : absolute_path.native()) {
        if (is_unreserved_or_slash(byte))
            uri += static_cast<char>(byte);
        else
            uri += fmt::format("%{:02X}", byte);
    }
    return uri;
}

AppResult<void> SystemLauncher::open_path(fs::path const& path)
{
    auto const absolute = TRY(absolute_path(path));
    TRY(spawn_detached({std::string(kOpenProgram), absolute.string()}));
    return {};
}

AppResult<void> SystemLauncher::reveal_path(fs::path const& path)
{
    auto const absolute = TRY(absolute_path(path));
    // The encoded address holds no quote, comma or backslash, so it cannot
    // break out of the argument's literal.
    std::string const items = fmt::format("['{}']", file_uri(absolute));
    auto shown = run_helper(
        {
            std::string(kDbusCallProgram),
            "call",
            "--session",
            "--timeout",
            std::string(kDbusCallTimeoutSeconds),
            "--dest",
            std::string(kFileManagerService),
            "--object-path",
            std::string(kFileManagerObject),
            "--method",
            std::string(kFileManagerShowItems),
            items,
            "''",
        },
        kFileManagerPatience);
    if (shown)
        return {};
    // No session bus or no file manager on it: the folder alone still helps.
    auto opened = run_helper({std::string(kOpenProgram), absolute.parent_path().string()}, kOpenFolderPatience);
    if (opened)
        return {};
    return core::app_error(fmt::format(fmt::runtime(kRevealFailed), shown.error().message, opened.error().message));
}

AppResult<void> SystemLauncher::open_url(std::string_view url)
{
    if (url.starts_with('-'))
        return core::app_error(std::string(kUrlLooksLikeOption));
    TRY(spawn_detached({std::string(kOpenProgram), std::string(url)}));
    return {};
}

AppResult<void> RecordingLauncher::record(Action action, std::string target)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return core::app_error(*m_failure);
    m_calls.push_back({action, std::move(target)});
    return {};
}

AppResult<void> RecordingLauncher::open_path(fs::path const& path) { return record(Action::OpenPath, path.string()); }

AppResult<void> RecordingLauncher::reveal_path(fs::path const& path) { return record(Action::RevealPath, path.string()); }

AppResult<void> RecordingLauncher::open_url(std::string_view url) { return record(Action::OpenUrl, std::string(url)); }

std::vector<RecordingLauncher::Call> RecordingLauncher::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingLauncher::fail_with(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

} // namespace velmora::infra
