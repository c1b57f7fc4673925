/*
 * Turns the runtime settings into a launch description and starts the server from it.
 * resolve_process_spec settles the interpreter, entry and working folder; spawn_managed_process
 * then opens the logs, asks the entry which manager flags it knows, builds the command and spawns
 * it. The answers about flags are kept for the life of the process in a map shared by all threads
 * under its own lock. The caller gets the child and must watch and end it.
 */
#include "infra/runtime/process_manager.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/config/app_config.h"
#include "infra/config/app_paths.h"
#include "infra/pip_mirror.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::infra::runtime::process_manager {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

// fs::exists is true for a status of unknown type, so the error is tested as well: a path that
// cannot be looked up counts as missing. A folder passes, since the file type is not checked.
bool can_examine(fs::path const& path)
{
    std::error_code error;
    return fs::exists(fs::status(path, error)) && !error;
}

// Created empty for the new process; the descriptor is the caller's to close.
AppResult<int> open_log(fs::path const& path, std::string_view failure)
{
    // Close-on-exec keeps the descriptor from leaking into other programs that the application
    // starts meanwhile.
    int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return core::format_error(failure, std::error_code(errno, std::generic_category()).message());
    return descriptor;
}

// Both default to false, so a probe that fails leads to a launch without either flag.
struct ManagerFlags {
    bool manager = false;
    bool legacy_ui = false;
};

// A file as the help cache knows it: its path, size and modification time.
using FileStamp = std::tuple<std::string, std::uintmax_t, fs::file_time_type::rep>;

// A size or time that cannot be read becomes 0 instead of an error. The stamp still works as a
// key, and it changes once the file can be read.
FileStamp stamp_of(fs::path const& path)
{
    std::error_code size_error;
    std::error_code time_error;
    auto const size = fs::file_size(path, size_error);
    auto const changed = fs::last_write_time(path, time_error);
    return {path.string(), size_error ? 0 : size, time_error ? 0 : changed.time_since_epoch().count()};
}

ManagerFlags probe_manager_flags(RuntimeProcessSpec const& spec)
{
    // Asking an interpreter for the help text costs a start of it; the same
    // interpreter and entry files always give the same text.
    static std::mutex mutex;
    static std::map<std::pair<FileStamp, FileStamp>, ManagerFlags> known;
    auto const key = std::pair(stamp_of(spec.python_path), stamp_of(spec.main_path));
    {
        // The lock covers the lookup only, so a slow probe does not hold up other threads. Two
        // threads may then probe the same files at once, and the later result simply replaces the
        // earlier one.
        std::lock_guard lock(mutex);
        if (auto found = known.find(key); found != known.end())
            return found->second;
    }
    auto help = child_process::run({spec.python_path, {spec.main_path.string(), "--help"}});
    // A failed probe is not stored, so the next launch asks again.
    if (!help) {
        app_log::warn(kTargetRuntime, fmt::runtime(kWarnHelpProbe), help.error().message);
        return {};
    }
    // Both streams are searched, so it does not matter which one the help text is printed to.
    auto const text = core::to_valid_utf8(help->standard_output) + core::to_valid_utf8(help->standard_error);
    ManagerFlags const flags {comfyui_help_lists_flag(text, kFlagManager), comfyui_help_lists_flag(text, kFlagManagerLegacyUi)};
    std::lock_guard lock(mutex);
    known.insert_or_assign(key, flags);
    return flags;
}

} // namespace

fs::path runtime_logs_dir(config::RuntimeConfig const& runtime)
{
    return config::resolve_app_relative_path(runtime.data_root) / kLogsFolder;
}

// The paths are checked here, before any log is emptied or process started, so a wrong setting
// gives an error that names the path. The overrides are carried along unchanged for the spawn.
AppResult<RuntimeProcessSpec> resolve_process_spec(config::RuntimeConfig const& runtime, std::map<std::string, std::string> env_overrides)
{
    auto python = runtime.python_path ? config::resolve_app_relative_path(*runtime.python_path) : runtime.default_python_path();
    if (!can_examine(python))
        return core::format_error(kErrorPythonNotFound, python.string());
    auto main
        = runtime.comfyui_main_path ? config::resolve_app_relative_path(*runtime.comfyui_main_path) : runtime.default_comfyui_main_path();
    if (!can_examine(main))
        return core::format_error(kErrorMainNotFound, main.string());
    // Without a configured folder the server runs in the folder of its entry. A bare name such as
    // "main.py" has no parent path, so there is nothing to derive and the call fails.
    fs::path working_dir;
    if (runtime.comfyui_working_dir)
        working_dir = config::resolve_app_relative_path(*runtime.comfyui_working_dir);
    else if (main.has_parent_path())
        working_dir = main.parent_path();
    else
        return core::app_error(std::string(kErrorWorkingDir));
    return RuntimeProcessSpec {std::move(python), std::move(main), std::move(working_dir), std::move(env_overrides)};
}

AppResult<child_process::Child> spawn_managed_process(config::AppConfig const& config, RuntimeProcessSpec const& spec)
{
    auto const& runtime = config.runtime;
    auto const logs = runtime_logs_dir(runtime);
    std::error_code error;
    fs::create_directories(logs, error);
    if (error)
        return core::format_error(kErrorLogsDir, error.message());
    auto const stdout_path = logs / kStdoutLogName;
    auto const stderr_path = logs / kStderrLogName;
    int const stdout_log = TRY(open_log(stdout_path, kErrorStdoutLog));
    auto stderr_log = open_log(stderr_path, kErrorStderrLog);
    // The guard below does not own the first descriptor yet, so this early return has to close it
    // by hand.
    if (!stderr_log) {
        ::close(stdout_log);
        return std::unexpected(stderr_log.error());
    }
    // Closes this process's two descriptors on each way out from here, a failed spawn included.
    // The running server keeps writing through its own copies.
    struct Closer {
        int first;
        int second;
        ~Closer()
        {
            ::close(first);
            ::close(second);
        }
    } closer {stdout_log, *stderr_log};

    auto const flags = probe_manager_flags(spec);
    if (!flags.manager && !flags.legacy_ui)
        app_log::info(kTargetRuntime, fmt::runtime(kInfoFlagsOmitted));
    else
        app_log::info(kTargetRuntime, fmt::runtime(kInfoManagerFlags), flags.manager, flags.legacy_ui);

    child_process::Command command {spec.python_path,
        {spec.main_path.string(), "--listen", runtime.comfyui_host, "--port", std::to_string(runtime.comfyui_port)}, spec.working_dir};
    // The flags are passed only when the help text lists them, since an entry that does not know
    // an argument would refuse to start.
    if (flags.manager)
        command.arguments.emplace_back(kFlagManager);
    if (flags.legacy_ui)
        command.arguments.emplace_back(kFlagManagerLegacyUi);
    // Keeps packages from the user's own site folder out of the server's imports, so that it sees
    // the managed environment's packages.
    command.environment.emplace_back("PYTHONNOUSERSITE", "1");
    for (auto const& [name, value] : pip_mirror::pip_mirror_env(config.installer))
        command.environment.emplace_back(name, value);
    for (auto const& [name, value] : spec.env_overrides)
        command.environment.emplace_back(name, value);

    app_log::info(kTargetRuntime, fmt::runtime(kInfoSpawning), spec.python_path.string(), spec.main_path.string(),
        spec.working_dir.string(), runtime.comfyui_host, runtime.comfyui_port, spec.env_overrides.size());
    app_log::info(kTargetRuntime, fmt::runtime(kInfoProcessLogs), stdout_path.string(), stderr_path.string());
    auto child = child_process::spawn(command, stdout_log, *stderr_log);
    if (!child)
        return core::format_error(kErrorSpawn, spec.python_path.string(), spec.main_path.string(), child.error().message);
    return std::move(*child);
}

bool comfyui_help_lists_flag(std::string_view help, std::string_view flag)
{
    for (auto line : core::split_lines(help)) {
        line = core::trim_unicode(line);
        if (!line.starts_with(flag))
            continue;
        // What follows the flag decides, so that a longer option is not mistaken for it. For the
        // flag "--listen", the line "--listen [IP]" leaves " [IP]" and matches, while
        // "--listen-all" leaves "-all" and does not.
        auto const rest = line.substr(flag.size());
        if (rest.empty() || rest.front() == ',' || rest.front() == ' ')
            return true;
    }
    return false;
}

} // namespace velmora::infra::runtime::process_manager
