#include "infra/launcher.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "infra/app_log.h"
#include "infra/child_process.h"

namespace velmora::infra {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

constexpr std::string_view kTargetLauncher = "velmora_ai_lib::infra::launcher";
constexpr std::string_view kWarnNotReaped = "helper {} is not reaped: {}";
constexpr std::chrono::milliseconds kReapPoll {250};

// Takes the errno value as an argument, so callers must read errno before another call can
// overwrite it.
std::unexpected<core::AppError> system_error(int error_number)
{
    return core::app_error(std::error_code(error_number, std::generic_category()).message());
}

bool is_unreserved_or_slash(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.'
        || byte == '_' || byte == '~' || byte == '/';
}

// Makes the path start with "/", so "-x" becomes something like "/home/-x" and cannot be read as
// an option. The item need not exist; a missing one is left for the helper to report.
AppResult<fs::path> absolute_path(fs::path const& path)
{
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error)
        return core::app_error(error.message());
    return absolute;
}

AppResult<child_process::Child> spawn_child(std::vector<std::string> const& argv)
{
    // Needed before `argv[0]` and `argv.begin() + 1` below, which are undefined on an empty
    // vector.
    if (argv.empty())
        return system_error(EINVAL);
    // Close-on-exec keeps this descriptor from leaking into other programs the process may start
    // meanwhile. The parent's copy is closed after the spawn whether or not that succeeded.
    int const null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_device < 0)
        return system_error(errno);
    auto child = child_process::spawn({argv[0], {argv.begin() + 1, argv.end()}}, null_device, child_process::kInherit, null_device);
    ::close(null_device);
    return child;
}

// Waiting only keeps the helper from lingering as a zombie, so it polls and
// gives up at the stop request.
void reap_in_background(background::JobGroup const& reapers, child_process::Child child)
{
    // The job holds its own copy of `child`, since this function returns long before the helper
    // may end.
    auto started = reapers.start([child](std::stop_token stop) mutable {
        while (!child.try_wait()) {
            if (background::wait_for_stop(stop, kReapPoll))
                return;
        }
    });
    // The helper is already running here, so a reaper that cannot start is only logged and the
    // launch still counts as a success.
    if (!started)
        app_log::warn(kTargetLauncher, fmt::runtime(kWarnNotReaped), child.pid(), started.error().message);
}

std::string_view opener_cause(int status)
{
    switch (status) {
    case 1: return kOpenerBadArguments;
    case 2: return kOpenerItemMissing;
    case 3: return kOpenerNoTool;
    case 4: return kOpenerActionFailed;
    default: return {};
    }
}

// The statuses are explained only for xdg-open, because another program's 3 means something else.
// So xdg-open with 3 names the missing file manager, while gdbus with 1 gives just "gdbus ended
// with status 1".
std::unexpected<core::AppError> helper_failure(std::string_view program, int status)
{
    if (auto const cause = opener_cause(status); program == kOpenProgram && !cause.empty())
        return core::format_error(kOpenerExited, status, cause);
    return core::format_error(kHelperExited, program, status);
}

// Runs a helper whose exit status tells whether it did its work; one still
// running after `patience` is taken to be doing it (xdg-open may hand the item
// on and end, or stay with the program it started).
AppResult<void> run_helper(background::JobGroup const& reapers, std::vector<std::string> const& argv, std::chrono::milliseconds patience)
{
    auto const status = TRY(spawn_and_wait(reapers, argv, patience));
    // An empty `status` means the helper was still running when patience ran out, which counts as
    // success.
    if (status && *status != 0)
        return helper_failure(argv.front(), *status);
    return {};
}

// Must stay above gdbus's own timeout of 5 seconds. An unanswered call then ends as a gdbus
// failure and `reveal_path` can fall back; with less patience the waiting gdbus would be taken for
// a success.
constexpr auto kFileManagerPatience = std::chrono::seconds(6);
constexpr auto kOpenFolderPatience = std::chrono::seconds(3);

} // namespace

AppResult<pid_t> spawn_detached(background::JobGroup const& reapers, std::vector<std::string> const& argv)
{
    auto child = TRY(spawn_child(argv));
    // The number is only good for reporting: once the reaper has collected the helper, the system
    // may reuse it.
    pid_t const pid = child.pid();
    reap_in_background(reapers, child);
    return pid;
}

AppResult<std::optional<int>> spawn_and_wait(
    background::JobGroup const& reapers, std::vector<std::string> const& argv, std::chrono::milliseconds patience)
{
    auto child = TRY(spawn_child(argv));
    auto const deadline = std::chrono::steady_clock::now() + patience;
    // The exit check comes before the deadline check, so even with zero patience a helper that has
    // already ended yields its status.
    while (!child.try_wait()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            reap_in_background(reapers, child);
            return std::optional<int> {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A helper ended by a signal did not do its work.
    return child.wait().value_or(128);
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
    return run_helper(m_reapers, {std::string(kOpenProgram), absolute.string()}, kOpenFolderPatience);
}

AppResult<void> SystemLauncher::reveal_path(fs::path const& path)
{
    auto const absolute = TRY(absolute_path(path));
    // The encoded address holds no quote, comma or backslash, so it cannot
    // break out of the argument's literal.
    std::string const items = fmt::format("['{}']", file_uri(absolute));
    // gdbus exits with a non-zero status when the call fails, and that is what leads to the
    // fallback below.
    auto shown = run_helper(m_reapers,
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
    auto opened = run_helper(m_reapers, {std::string(kOpenProgram), absolute.parent_path().string()}, kOpenFolderPatience);
    if (opened)
        return {};
    // Both causes are reported, since either one alone would hide why the other attempt failed.
    return core::format_error(kRevealFailed, shown.error().message, opened.error().message);
}

AppResult<void> SystemLauncher::open_url(std::string_view url)
{
    // Unlike a path, an address is passed on as given, so a leading "-" would reach xdg-open as an
    // option.
    if (url.starts_with('-'))
        return core::app_error(std::string(kUrlLooksLikeOption));
    TRY(spawn_detached(m_reapers, {std::string(kOpenProgram), std::string(url)}));
    return {};
}

AppResult<void> RecordingLauncher::record(Action action, std::string target)
{
    // One lock covers the failure check and the append, so a concurrent `fail_with` takes effect
    // wholly before or after an operation.
    std::lock_guard lock(m_mutex);
    // The message is copied, not moved, because the failure stays in force for later operations.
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
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // recording.
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingLauncher::fail_with(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

} // namespace velmora::infra
