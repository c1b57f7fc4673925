#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/base/error.h"
#include "infra/background/job_group.h"

namespace velmora::infra {

// Hands folders, files and web addresses to the desktop. Its error is the
// system's text when a helper could not start, or the helper's failure.
class Launcher {
public:
    virtual ~Launcher() = default;

    // Opens a folder (or file) with the desktop's default application; fails
    // when the opener reports a failure within a short patience.
    [[nodiscard]] virtual core::AppResult<void> open_path(std::filesystem::path const& path) = 0;
    // Shows the item's folder in the file manager with the item selected; where
    // no file manager answers, opens the folder instead.
    [[nodiscard]] virtual core::AppResult<void> reveal_path(std::filesystem::path const& path) = 0;
    // Opens an address in the default web browser; succeeds once the helper
    // has started.
    [[nodiscard]] virtual core::AppResult<void> open_url(std::string_view url) = 0;
};

inline constexpr std::string_view kOpenProgram = "xdg-open";
inline constexpr std::string_view kDbusCallProgram = "gdbus";
inline constexpr std::string_view kFileManagerService = "org.freedesktop.FileManager1";
inline constexpr std::string_view kFileManagerObject = "/org/freedesktop/FileManager1";
inline constexpr std::string_view kFileManagerShowItems = "org.freedesktop.FileManager1.ShowItems";
inline constexpr std::string_view kUrlLooksLikeOption = "address may not begin with \"-\"";
inline constexpr std::string_view kDbusCallTimeoutSeconds = "5";
inline constexpr std::string_view kHelperExited = "{} ended with status {}";
// xdg-open's documented exit statuses, as the cause a Linux user can act on.
inline constexpr std::string_view kOpenerExited = "xdg-open ended with status {}: {}";
inline constexpr std::string_view kOpenerBadArguments = "it did not accept its arguments";
inline constexpr std::string_view kOpenerItemMissing = "the item does not exist";
inline constexpr std::string_view kOpenerNoTool = "no file manager or default application is set up";
inline constexpr std::string_view kOpenerActionFailed = "the file manager or default application failed";
inline constexpr std::string_view kRevealFailed = "could not show the item in the file manager ({}) nor open its folder ({})";

// The freedesktop launcher: xdg-open for folders and addresses, the file
// manager's ShowItems call over the session bus for reveal, which waits for the
// call's answer and falls back to opening the containing folder; opening a
// folder waits a moment for xdg-open's exit status. Paths are made absolute
// first, so none can pass for an option. Helpers are reaped on threads of
// `reapers`.
class SystemLauncher final : public Launcher {
public:
    explicit SystemLauncher(background::JobGroup reapers)
        : m_reapers(std::move(reapers))
    {
    }

    core::AppResult<void> open_path(std::filesystem::path const& path) override;
    core::AppResult<void> reveal_path(std::filesystem::path const& path) override;
    core::AppResult<void> open_url(std::string_view url) override;

private:
    background::JobGroup m_reapers;
};

// Remembers what it was asked to open instead of opening it.
class RecordingLauncher final : public Launcher {
public:
    enum class Action { OpenPath, RevealPath, OpenUrl };
    struct Call {
        Action action;
        std::string target;
        bool operator==(Call const&) const = default;
    };

    core::AppResult<void> open_path(std::filesystem::path const& path) override;
    core::AppResult<void> reveal_path(std::filesystem::path const& path) override;
    core::AppResult<void> open_url(std::string_view url) override;

    std::vector<Call> calls() const;
    // Later operations fail with `error`, as if the helper could not start;
    // nullopt makes them succeed again. Failed operations are not recorded.
    void fail_with(std::optional<std::string> error);

private:
    core::AppResult<void> record(Action action, std::string target);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::optional<std::string> m_failure;
};

// Starts `argv` (argv[0] looked up in PATH) without a shell, with standard
// input and output on /dev/null, and reaps it on a thread of `reapers` once it
// ends. At the group's stop request the reaper gives up: a helper still
// running is left to the system.
[[nodiscard]] core::AppResult<pid_t> spawn_detached(background::JobGroup const& reapers, std::vector<std::string> const& argv);

// Starts `argv` as spawn_detached does and waits up to `patience` for it to
// end: its exit status (128 when a signal ended it), or nullopt when it
// still runs, in which case it is reaped in the background.
[[nodiscard]] core::AppResult<std::optional<int>> spawn_and_wait(
    background::JobGroup const& reapers, std::vector<std::string> const& argv, std::chrono::milliseconds patience);

// "file://" and the absolute path, every byte outside the unreserved set and
// "/" percent-encoded.
std::string file_uri(std::filesystem::path const& absolute_path);

} // namespace velmora::infra
