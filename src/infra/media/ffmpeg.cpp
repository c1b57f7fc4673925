/*
 * Finds the ffmpeg and ffprobe programs and checks that they run. A lookup tries the remembered
 * path first, then the folder of the running executable, then the PATH folders in order.
 * `ensure_tools_available` resolves each tool and runs it once with "-version". Found paths and
 * passed checks are shared across threads for the life of the process, each behind a mutex.
 */
#include "infra/media/ffmpeg.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/error_format.h"
#include "infra/child_process.h"

namespace velmora::infra::ffmpeg {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

// `mutex` guards `path`, which is empty until a first search succeeds.
struct ToolSlot {
    std::mutex mutex;
    std::optional<fs::path> path;
};

// A null result means that the name has no slot, so `resolve_tool_path` searches afresh each time.
ToolSlot* slot_for(std::string_view name)
{
    static ToolSlot ffmpeg_slot;
    static ToolSlot ffprobe_slot;
    if (name == "ffmpeg")
        return &ffmpeg_slot;
    if (name == "ffprobe")
        return &ffprobe_slot;
    return nullptr;
}

bool is_file_at(fs::path const& path)
{
    // With the error code, a missing or unreadable path gives false instead of throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::unexpected<core::AppError> not_found(std::string_view name) { return core::format_error(kToolNotFound, name); }

std::vector<fs::path> search_folders()
{
    std::vector<fs::path> folders;
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto canonical = fs::canonical(executable, error);
        // If the link's target cannot be resolved, for instance because the running binary was
        // replaced, its raw parent folder still serves.
        auto const parent = (error ? executable : canonical).parent_path();
        if (!parent.empty())
            folders.push_back(parent);
    }
    if (char const* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            auto const end = rest.find(':');
            auto const entry = rest.substr(0, end);
            // Empty entries are skipped, so "/usr/bin::/bin" gives two folders and the current
            // directory is not searched.
            if (!entry.empty())
                folders.emplace_back(entry);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return folders;
}

} // namespace

AppResult<fs::path> find_tool(std::string_view name, std::span<fs::path const> folders)
{
    for (auto const& folder : folders) {
        auto candidate = folder / name;
        if (is_file_at(candidate))
            return candidate;
    }
    return not_found(name);
}

AppResult<fs::path> resolve_tool_path(std::string_view name)
{
    auto* slot = slot_for(name);
    if (slot != nullptr) {
        std::lock_guard lock(slot->mutex);
        // The remembered file is checked again on each call, as it may have been removed since.
        if (slot->path && is_file_at(*slot->path))
            return *slot->path;
    }
    auto const folders = search_folders();
    auto found = TRY(find_tool(name, folders));
    if (slot != nullptr) {
        std::lock_guard lock(slot->mutex);
        if (!slot->path)
            slot->path = found;
    }
    return found;
}

AppResult<fs::path> ffmpeg_path() { return resolve_tool_path("ffmpeg"); }

AppResult<fs::path> ffprobe_path() { return resolve_tool_path("ffprobe"); }

AppResult<void> check_tool_runs(fs::path const& path, std::string_view name)
{
    auto const exit = child_process::run({path, {"-version"}}, child_process::Limits {kVersionTimeLimit, 0});
    if (!exit)
        return core::format_error(kToolCannotRun, path.string(), exit.error().message);
    // A tool that starts but ends unsuccessfully is reported as not found, not as unable to run.
    if (!exit->succeeded())
        return not_found(name);
    return {};
}

AppResult<void> check_tool_runs_once(fs::path const& path, std::string_view name)
{
    static std::mutex mutex;
    static std::set<fs::path> answered;
    {
        // The lock is released while the tool runs, so a slow check does not block others. Two
        // threads may then check the same path, which is harmless because the set keeps one entry.
        // Failures are not remembered, so the next call tries again.
        std::lock_guard lock(mutex);
        if (answered.contains(path))
            return {};
    }
    TRY_VOID(check_tool_runs(path, name));
    std::lock_guard lock(mutex);
    answered.insert(path);
    return {};
}

AppResult<void> ensure_tools_available()
{
    // Stops at the first failure, so when both tools are missing the error names ffmpeg.
    for (std::string_view const name : {"ffmpeg", "ffprobe"}) {
        auto const path = TRY(resolve_tool_path(name));
        TRY_VOID(check_tool_runs_once(path, name));
    }
    return {};
}

} // namespace velmora::infra::ffmpeg
