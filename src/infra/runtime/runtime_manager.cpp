/*
 * Keeps one ComfyUI server running as a child process and reports on it. A start passes from
 * start_locked through the stack check and the retry loop to launch_attempt, then polls over HTTP
 * until the server answers or the deadline passes. status() probes again, corrects the stored
 * record and may itself trigger a restart. Starts are serialized by m_start_mutex, while the
 * child, status record, environment, events and object info have separate locks, held briefly so
 * that readers need not wait for a start. m_shut_down ends waiting and retrying early.
 */
#include "infra/runtime/runtime_manager.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "infra/app_log.h"
#include "infra/background/job_group.h"
#include "infra/config/app_paths.h"
#include "infra/pip_mirror.h"
#include "infra/runtime/port_cleanup.h"
#include "infra/runtime/process_manager.h"
#include "infra/runtime/python_deps.h"
#include "infra/runtime/runtime_texts.h"
#include "infra/runtime/versioning.h"

namespace velmora::infra::runtime {

namespace fs = std::filesystem;
using core::AppResult;
using namespace std::chrono_literals;

namespace {

constexpr auto kForeignServerPause = 800ms;
constexpr auto kPortReleasePause = 400ms;
constexpr std::uint64_t kProgressLogSeconds = 5;
constexpr auto kShortestProbePause = 20ms;

// Set while this thread runs an automatic restart, whose own final refresh
// must not start another.
thread_local bool t_in_auto_restart = false;

// The format is a run-time string, so a placeholder that does not fit its argument throws when the
// text is made instead of failing the build.
template <class... Args>
std::string text(std::string_view format, Args&&... args)
{
    return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

RuntimeEventLevel level_of(RuntimeState state)
{
    switch (state) {
    case RuntimeState::Failed: return RuntimeEventLevel::Error;
    case RuntimeState::Preparing: return RuntimeEventLevel::Warn;
    default: return RuntimeEventLevel::Info;
    }
}

// One replaced path is enough, be it the interpreter or the entry. status() uses this to limit
// automatic restarts.
bool uses_external_overrides(config::RuntimeConfig const& runtime) { return runtime.python_path || runtime.comfyui_main_path; }

// Signal 9 gives the number and " (SIGKILL)"; a signal without a known abbreviation gives the
// number alone. If neither a signal nor an exit code is known, the status is shown as -1.
std::string exit_text(child_process::Child const& child)
{
    if (auto signal = child.term_signal()) {
        char const* name = ::sigabbrev_np(*signal);
        return text(kExitSignal, *signal, name != nullptr ? fmt::format(" (SIG{})", name) : std::string());
    }
    return text(kExitStatus, child.exit_code().value_or(-1));
}

} // namespace

// The pause grows with the time already waited, so a quick start is noticed early and a slow one
// is not probed too often. With an interval of 500 ms, 0 ms waited gives 20, 400 gives 100, and
// 2000 or more gives 500. An interval of 10 ms lowers the floor to 10 as well, because std::clamp
// needs its lower bound not to exceed the upper.
std::chrono::milliseconds health_probe_pause(std::chrono::milliseconds waited, std::chrono::milliseconds interval)
{
    return std::clamp(waited / 4, std::min(kShortestProbePause, interval), interval);
}

// Fails only when the health client cannot be made. The manager is held by a shared pointer
// because background retries call shared_from_this().
AppResult<std::shared_ptr<ComfyRuntimeManager>> ComfyRuntimeManager::create(
    config::AppConfig config, std::map<std::string, std::string> env_overrides)
{
    auto client = TRY(http::runtime_health_client());
    return std::shared_ptr<ComfyRuntimeManager>(new ComfyRuntimeManager(std::move(config), std::move(client), std::move(env_overrides)));
}

// The parameter is moved from first, so whatever follows reads m_config instead. Members are
// initialized in the order of their declaration, so m_config has to be declared ahead of
// m_bootstrapper.
ComfyRuntimeManager::ComfyRuntimeManager(
    config::AppConfig config, http::HttpClient health_client, std::map<std::string, std::string> env_overrides)
    : m_config(std::move(config))
    , m_bootstrapper(m_config.runtime)
    , m_health_client(std::move(health_client))
    , m_env_overrides(std::move(env_overrides))
{
    auto const& runtime = m_config.runtime;
    m_status.using_external_overrides = uses_external_overrides(runtime);
    m_status.message = std::string(kMessageWaitingInit);
    m_status.comfyui_base_url = m_config.comfyui_base_url;
    m_status.runtime_root = runtime.runtime_root;
    m_status.data_root = runtime.data_root;
    m_status.logs_dir = process_manager::runtime_logs_dir(runtime).string();
    m_status.manifest_path = versioning::manifest_path(runtime).string();
    m_status.last_checked_at = now_ts();
}

// A destructor has nobody to report to, so the result is dropped. After an earlier shutdown there
// is no child left and this returns at once.
ComfyRuntimeManager::~ComfyRuntimeManager() { (void)shutdown_completely(); }

AppResult<void> ComfyRuntimeManager::shutdown_completely()
{
    // A port this application never served is someone else's: leave it.
    if (!stop_child())
        return {};
    // Killing the child does not end processes it started itself, so whatever still listens on the
    // port is ended too.
    TRY_VOID(port_cleanup::kill_processes_listening_on_tcp_port(m_config.runtime.comfyui_port));
    std::this_thread::sleep_for(kPortReleasePause);
    return {};
}

AppResult<void> ComfyRuntimeManager::shutdown_at_exit()
{
    // The exchange lets the first caller alone do the work. Raising the flag before the child is
    // stopped matters: a start running on another thread sees it and gives up instead of launching
    // a replacement.
    if (m_shut_down.exchange(true))
        return {};
    return shutdown_completely();
}

// Any answer outside 400 to 599 counts as healthy, and a request that fails counts as unhealthy.
// The answer does not tell whose server it came from, so callers combine it with holds_child().
bool ComfyRuntimeManager::is_healthy() const
{
    auto response = m_health_client.send({http::HttpMethod::Get, m_config.comfyui_base_url + "/system_stats"});
    return response && !(response->status >= 400 && response->status <= 599);
}

void ComfyRuntimeManager::set_status(
    RuntimeState state, RuntimeBootstrapStep step, bool healthy, bool managed, std::optional<std::string> message)
{
    app_log::info(
        kTargetRuntime, fmt::runtime(kInfoStatus), state_type_name(state), step_type_name(step), healthy, managed, message.value_or("-"));
    std::lock_guard lock(m_status_mutex);
    // Compared before the fields are overwritten. An event is written for a new state or step
    // only, so a changed message alone adds none.
    bool const changed = m_status.state != state || m_status.bootstrap_step != step;
    m_status.state = state;
    m_status.bootstrap_step = step;
    m_status.healthy = healthy;
    m_status.managed = managed;
    m_status.message = std::move(message);
    m_status.last_checked_at = now_ts();
    // The new number tells a status() call that is still probing that its copy is out of date.
    ++m_status_version;
    // A manifest that cannot be read leaves the last known version and mode in place, while one
    // that is absent clears them.
    if (auto manifest = versioning::load_manifest(m_config.runtime)) {
        m_status.runtime_version = *manifest ? std::optional((*manifest)->runtime_version) : std::nullopt;
        m_status.install_mode
            = *manifest ? std::optional(std::string(versioning::install_mode_name((*manifest)->install_mode))) : std::nullopt;
    }
    // Written with the status lock still held, so events keep the order of the transitions.
    // append_event must therefore never take that lock.
    if (changed) {
        (void)append_event(level_of(state), std::string(kEventKindTransition),
            text(kEventTransitionMessage, state_name(state), step_name(step), m_status.message.value_or("-")));
    }
}

// True goes to the one caller that finds the exit, because the child is dropped in the same step;
// later calls give false. status() relies on this to tell a fresh exit from having no child.
AppResult<bool> ComfyRuntimeManager::reap_exited_child()
{
    std::lock_guard lock(m_child_mutex);
    if (!m_child || !m_child->try_wait())
        return false;
    m_child.reset();
    return true;
}

bool ComfyRuntimeManager::holds_child()
{
    std::lock_guard lock(m_child_mutex);
    return m_child.has_value();
}

// A child that has exited but has not been noticed yet still gives its old id.
std::optional<pid_t> ComfyRuntimeManager::managed_pid()
{
    std::lock_guard lock(m_child_mutex);
    return m_child ? std::optional(m_child->pid()) : std::nullopt;
}

AppResult<bool> ComfyRuntimeManager::repair_stack()
{
    return python_deps::ensure_runtime_torch_numpy_stack(m_config, python_deps::silent_reporter);
}

// Calls queue on the start lock, so a second caller finds the first one's server running and does
// not launch another.
AppResult<void> ComfyRuntimeManager::ensure_started()
{
    std::lock_guard start(m_start_mutex);
    return start_locked();
}

AppResult<void> ComfyRuntimeManager::restart()
{
    // Failing to take the lock at once is the sign that another start is running, which decides
    // below whether the server found afterwards may stay.
    std::unique_lock start(m_start_mutex, std::try_to_lock);
    bool const waited = !start.owns_lock();
    if (waited)
        start.lock();
    // A start that ran meanwhile with the current environment has done what
    // the restart asks for: its server stays.
    if (!waited || !runs_with_current_environment())
        (void)stop_child();
    return start_locked();
}

// The environment is copied before the child lock is taken, so the two locks are never nested
// here. A child that has exited does not count as running.
bool ComfyRuntimeManager::runs_with_current_environment()
{
    auto const current = env_overrides();
    std::lock_guard lock(m_child_mutex);
    return m_child && !m_child->try_wait() && m_child_env == current;
}

AppResult<void> ComfyRuntimeManager::start_locked()
{
    // The caller must hold m_start_mutex. The body is a lambda so that each of its returns, those
    // hidden in the TRY macros included, passes the check after it.
    auto result = [&]() -> AppResult<void> {
        if (m_autostart_suppressed) {
            set_status(RuntimeState::Skipped, RuntimeBootstrapStep::NotInstalled, false, false, std::string(kMessageNotInstalled));
            return core::app_error(std::string(kErrorNotInstalledStart));
        }
        auto const& runtime = m_config.runtime;
        app_log::info(kTargetRuntime, fmt::runtime(kInfoEnsureStarted), m_config.comfyui_base_url, runtime.comfyui_port,
            runtime.autostart_comfyui, config::resolve_app_relative_path(runtime.runtime_root).string());
        set_status(RuntimeState::Preparing, RuntimeBootstrapStep::EnsuringRuntime, false, false, std::string(kMessagePreparing));
        if (auto ready = m_bootstrapper.ensure_runtime_ready(); !ready) {
            app_log::warn(kTargetRuntime, fmt::runtime(kWarnBootstrapFailed), ready.error().message);
            set_status(RuntimeState::Failed, RuntimeBootstrapStep::Failed, false, false, ready.error().message);
            return std::unexpected(ready.error());
        }
        // A mirror that cannot be set up does not stop the start; the server can run without it.
        if (auto mirror = pip_mirror::configure_runtime_pip_mirror(runtime, m_config.installer); !mirror)
            app_log::warn(kTargetRuntime, fmt::runtime(kWarnMirrorSkipped), mirror.error().message);

        (void)TRY(reap_exited_child());
        // These two answers choose the case. A child that is healthy stays, a healthy server
        // without a child is foreign, and anything else goes on to a launch, where a child that is
        // alive but not answering yet is waited for instead of being replaced.
        bool const has_child = holds_child();
        bool const healthy = is_healthy();
        if (has_child && healthy) {
            // A running server has already loaded the old packages, so a repair takes effect only
            // after it is started again.
            if (TRY(repair_stack())) {
                app_log::info(kTargetRuntime, fmt::runtime(kInfoStackRepairedRestart));
                (void)stop_child();
                TRY_VOID(start_with_retries());
            }
            set_status(RuntimeState::Ready, RuntimeBootstrapStep::Ready, true, true, std::string(kMessageManagedRunning));
            return {};
        }
        // The answer comes from a process this manager did not start. With autostart off it is
        // used as it is and marked unmanaged; with autostart on it is ended, because the managed
        // server needs the same port.
        if (!has_child && healthy) {
            if (!runtime.autostart_comfyui) {
                set_status(RuntimeState::Ready, RuntimeBootstrapStep::Ready, true, false, std::string(kMessageReusedExternal));
                return {};
            }
            app_log::info(kTargetRuntime, fmt::runtime(kInfoForeignServer), runtime.comfyui_port);
            TRY_VOID(port_cleanup::kill_processes_listening_on_tcp_port(runtime.comfyui_port));
            std::this_thread::sleep_for(kForeignServerPause);
        }
        if (!runtime.autostart_comfyui) {
            set_status(RuntimeState::Failed, RuntimeBootstrapStep::Failed, false, false, std::string(kMessageAutostartDisabled));
            return core::app_error(std::string(kMessageAutostartDisabled));
        }
        TRY_VOID(start_beside_stack_check());
        set_status(RuntimeState::Ready, RuntimeBootstrapStep::Ready, true, true, std::string(kMessageStartedManaged));
        return {};
    }();
    // An error that left the record "preparing" would keep restarts and
    // retries from ever acting on it.
    if (!result) {
        // The test has its own scope because set_status takes the same lock. Failures that
        // recorded their own state are left alone, so a skipped runtime stays skipped.
        bool still_preparing = false;
        {
            std::lock_guard lock(m_status_mutex);
            still_preparing = m_status.state == RuntimeState::Preparing;
        }
        if (still_preparing)
            set_status(RuntimeState::Failed, RuntimeBootstrapStep::Failed, false, false, result.error().message);
    }
    return result;
}

AppResult<void> ComfyRuntimeManager::start_beside_stack_check()
{
    // The check costs an interpreter start of its own, so it runs while the
    // server starts; a stack found broken stops the server, is repaired, and
    // the server starts again.
    auto check = std::async(std::launch::async, [this] { return stack_needs_no_repair(); });
    // The outcome is kept until the check is in, since a broken stack may be the very reason why
    // the start failed.
    auto started = start_with_retries();
    auto const sound = check.get();
    // With a sound stack the start's own result stands, a failure included.
    if (sound && *sound)
        return started;
    (void)stop_child();
    // When the check itself fails, the server is already stopped and the check's error replaces
    // the start's result.
    if (!sound)
        return std::unexpected(sound.error());
    // Only an error ends the start here. Whether anything had to be repaired makes no difference,
    // since the server is down and must be started either way.
    TRY(repair_stack());
    return start_with_retries();
}

AppResult<bool> ComfyRuntimeManager::stack_needs_no_repair() const
{
    auto const python = python_deps::runtime_python(m_config);
    std::error_code error;
    // Without an interpreter there is nothing to examine. The start running alongside reports the
    // missing file with a clearer error.
    if (!fs::exists(fs::status(python, error)) || error)
        return true;
    return python_deps::runtime_torch_stack_healthy(python);
}

AppResult<void> ComfyRuntimeManager::start_with_retries()
{
    auto const& runtime = m_config.runtime;
    // A setting of 0 still gives one attempt. With 3 there are at most two pauses, as none follows
    // the last attempt.
    std::uint32_t const maximum = runtime.startup_retry_attempts == 0 ? 1 : runtime.startup_retry_attempts;
    app_log::info(kTargetRuntime, fmt::runtime(kInfoMaxAttempts), maximum);
    core::AppError last_error;
    for (std::uint32_t attempt = 1; attempt <= maximum; ++attempt) {
        auto launched = launch_attempt(attempt, maximum);
        if (launched)
            return {};
        // The error is saved before the child is stopped, so that the last attempt's reason
        // reaches both the status and the caller. Stopping the child gives the next attempt a new
        // process.
        last_error = launched.error();
        (void)stop_child();
        // Leaves before the pause, so that the application's exit does not have to wait for it.
        if (m_shut_down)
            break;
        if (attempt < maximum)
            std::this_thread::sleep_for(std::chrono::milliseconds(runtime.startup_retry_backoff_ms));
    }
    set_status(RuntimeState::Failed, RuntimeBootstrapStep::Failed, false, false, last_error.message);
    return std::unexpected(last_error);
}

AppResult<void> ComfyRuntimeManager::launch_attempt(std::uint32_t attempt, std::uint32_t maximum)
{
    set_status(
        RuntimeState::Preparing, RuntimeBootstrapStep::StartingProcess, false, false, text(kMessageStartingAttempt, attempt, maximum));
    bool running = false;
    {
        std::lock_guard lock(m_child_mutex);
        // A child that is still alive is kept and merely waited for; one that has exited is
        // dropped here so that a new one can take its place.
        if (m_child && m_child->try_wait())
            m_child.reset();
        running = m_child.has_value();
    }
    if (!running) {
        // Resolved for each launch, so overrides replaced between two attempts reach the next
        // process.
        auto spec = TRY(process_manager::resolve_process_spec(m_config.runtime, env_overrides()));
        if (m_shut_down)
            return core::app_error(std::string(kErrorShutDownForExit));
        // Spawned outside the child lock, so status reads never wait on a
        // start; kept under it: the exit's shutdown either stops this child
        // or, having run already, sees it stopped here.
        auto child = TRY(process_manager::spawn_managed_process(m_config, spec));
        std::lock_guard lock(m_child_mutex);
        if (m_shut_down) {
            // This child was never stored, so stop_child() cannot reach it and it has to be ended
            // and reaped here.
            child.kill(SIGKILL);
            child.wait();
            return core::app_error(std::string(kErrorShutDownForExit));
        }
        m_child.emplace(std::move(child));
        // Stored under the same lock as the child, so that runs_with_current_environment()
        // compares the environment of the very process it looks at.
        m_child_env = spec.env_overrides;
    }
    set_status(RuntimeState::Preparing, RuntimeBootstrapStep::WaitingHealthcheck, false, true, std::string(kMessageWaitingHealth));
    return wait_for_health();
}

AppResult<void> ComfyRuntimeManager::wait_for_health()
{
    auto const& runtime = m_config.runtime;
    auto const started = std::chrono::steady_clock::now();
    auto const deadline = started + std::chrono::milliseconds(runtime.startup_timeout_ms);
    // For the texts only; the deadline uses the milliseconds. A timeout of 500 ms is shown as 1
    // second instead of 0.
    auto const timeout_seconds = std::max<std::uint64_t>(1, runtime.startup_timeout_ms / 1000);
    app_log::info(
        kTargetRuntime, fmt::runtime(kInfoHealthWaiting), m_config.comfyui_base_url, timeout_seconds, runtime.healthcheck_interval_ms);
    std::uint64_t progress_mark = 0;
    while (true) {
        if (m_shut_down)
            return core::app_error(std::string(kErrorShutDownForExit));
        // Taken before the probe, so a server that answers during a slow probe is accepted even if
        // the deadline passes meanwhile.
        auto const now = std::chrono::steady_clock::now();
        if (is_healthy()) {
            app_log::info(kTargetRuntime, fmt::runtime(kInfoHealthReady), std::chrono::duration<double>(now - started).count());
            return {};
        }
        auto const elapsed = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - started).count());
        // Counts from the last line written, so lines are at least 5 seconds apart: one at 7
        // seconds is followed by the next at 12 or later.
        if (elapsed >= progress_mark + kProgressLogSeconds) {
            app_log::info(kTargetRuntime, fmt::runtime(kInfoHealthStillWaiting), elapsed, timeout_seconds);
            progress_mark = elapsed;
        }
        {
            // Held for this look only, not during the probe or the sleep, so that another thread
            // can stop the child. An empty slot means that this has happened.
            std::lock_guard lock(m_child_mutex);
            if (!m_child)
                return core::app_error(std::string(m_shut_down ? kErrorShutDownForExit : kErrorStoppedBeforeReady));
            // The exited child stays in place because its exit status is still needed for the
            // text. start_with_retries clears it afterwards.
            if (m_child->try_wait())
                return core::format_error(kErrorExitedBeforeReady, exit_text(*m_child));
        }
        // Checked after the child, so that a server gone by then says why.
        if (now > deadline) {
            app_log::warn(kTargetRuntime, fmt::runtime(kWarnHealthTimedOut), timeout_seconds, m_config.comfyui_base_url);
            return core::format_error(kErrorHealthTimeout, m_config.comfyui_base_url);
        }
        auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
        auto const pause = health_probe_pause(waited, std::chrono::milliseconds(runtime.healthcheck_interval_ms));
        // The last probe comes at the deadline, not a pause after it.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
}

AppResult<RuntimeStatus> ComfyRuntimeManager::status()
{
    RuntimeStatus copy;
    std::uint64_t read_version = 0;
    {
        std::lock_guard lock(m_status_mutex);
        copy = m_status;
        // Remembered with the copy, so that a record published during the probes can be noticed
        // below.
        read_version = m_status_version;
    }
    // The probe may take as long as a request does, so it runs without the status lock.
    bool const healthy = is_healthy();
    auto const manifest = TRY(versioning::load_manifest(m_config.runtime));
    auto const& runtime = m_config.runtime;
    copy.healthy = healthy;
    copy.last_checked_at = now_ts();
    copy.runtime_version = manifest ? std::optional(manifest->runtime_version) : std::nullopt;
    copy.install_mode = manifest ? std::optional(std::string(versioning::install_mode_name(manifest->install_mode))) : std::nullopt;
    copy.using_external_overrides = uses_external_overrides(runtime);
    bool const child_exited = TRY(reap_exited_child());

    // The order of the cases matters. A skipped runtime stays skipped even if something answers on
    // the port, and a healthy answer outweighs an exited child. A server that is preparing and
    // does not answer yet matches none of them and keeps its state.
    bool const skipped = m_autostart_suppressed || copy.state == RuntimeState::Skipped;
    if (skipped) {
        copy.state = RuntimeState::Skipped;
        copy.bootstrap_step = RuntimeBootstrapStep::NotInstalled;
        copy.healthy = false;
        copy.managed = false;
        if (!copy.message)
            copy.message = std::string(kMessageNotInstalled);
    } else if (healthy) {
        copy.state = RuntimeState::Ready;
        copy.bootstrap_step = RuntimeBootstrapStep::Ready;
    } else if (child_exited) {
        copy.state = RuntimeState::Failed;
        copy.bootstrap_step = RuntimeBootstrapStep::Failed;
        copy.message = std::string(kMessageChildExited);
    } else if (copy.state == RuntimeState::Ready) {
        copy.state = RuntimeState::Failed;
        copy.bootstrap_step = RuntimeBootstrapStep::Failed;
        copy.message = std::string(kMessageUnreachable);
    }
    {
        // A record published while the probes ran (a start that ended, say)
        // is newer than anything derived from the one read before them; the
        // next refresh probes against it.
        std::lock_guard lock(m_status_mutex);
        if (m_status_version == read_version) {
            m_status = copy;
            ++m_status_version;
        } else {
            copy = m_status;
        }
    }
    if (m_autostart_suppressed || copy.state == RuntimeState::Skipped)
        return copy;

    // Whole seconds: 1500 ms counts as 1, and anything below 1000 ms as no cooldown at all.
    auto const cooldown_seconds = runtime.restart_cooldown_ms / 1000;
    auto const now = now_ts();
    // The first restart needs no waiting. If the clock was set back, the elapsed time counts as 0,
    // so the cooldown goes on instead of the difference going below zero.
    bool const cooled_down = !copy.last_restart_attempt_at
        || (now > *copy.last_restart_attempt_at ? now - *copy.last_restart_attempt_at : 0) >= cooldown_seconds;
    // A failed record alone is not enough: both settings must allow a restart, the cooldown must
    // be over and no hold may exist. With replaced paths, the server must also be recorded as
    // managed.
    bool const restart = !m_autostart_suppressed && runtime.auto_restart_on_unhealthy && runtime.autostart_comfyui
        && copy.state == RuntimeState::Failed && !copy.healthy && (!copy.using_external_overrides || copy.managed) && cooled_down
        && !t_in_auto_restart && m_auto_restart_holds == 0;
    if (!restart)
        return copy;
    auto restarted = try_auto_restart();
    if (restarted)
        return restarted;
    // A failed restart is reported as a status carrying the error as its message, not as an error
    // of this call, so the caller still gets a record to show.
    std::lock_guard lock(m_status_mutex);
    m_status.state = RuntimeState::Failed;
    m_status.bootstrap_step = RuntimeBootstrapStep::Failed;
    m_status.message = restarted.error().message;
    m_status.last_checked_at = now_ts();
    ++m_status_version;
    return m_status;
}

// Holds are counted, so they may overlap, and automatic restarts resume when the last one ends.
// Only status() looks at the count; restart() and retry_start() work regardless. The shared
// pointer must not be null, and it keeps the manager alive until the count is lowered.
ComfyRuntimeManager::AutoRestartHold::AutoRestartHold(std::shared_ptr<ComfyRuntimeManager> manager)
    : m_manager(std::move(manager))
{
    ++m_manager->m_auto_restart_holds;
}

ComfyRuntimeManager::AutoRestartHold::~AutoRestartHold() { --m_manager->m_auto_restart_holds; }

AppResult<RuntimeStatus> ComfyRuntimeManager::try_auto_restart()
{
    std::lock_guard restarting(m_restart_mutex);
    t_in_auto_restart = true;
    // Clears the mark on the early return of a failed restart as well. Left set, it would block
    // automatic restarts from this thread for good.
    struct Reset {
        ~Reset() { t_in_auto_restart = false; }
    } reset;
    {
        // Released before restart(), whose set_status calls take the same lock.
        std::lock_guard lock(m_status_mutex);
        m_status.restart_count += 1;
        // Stamped before the attempt, so that one that fails starts the cooldown too.
        m_status.last_restart_attempt_at = now_ts();
        m_status.state = RuntimeState::Preparing;
        m_status.bootstrap_step = RuntimeBootstrapStep::StartingProcess;
        m_status.message = text(kMessageAutoRestart, m_status.restart_count);
        m_status.last_checked_at = now_ts();
        ++m_status_version;
    }
    (void)append_event(RuntimeEventLevel::Warn, std::string(kEventKindAutoRestart), std::string(kEventAutoRestartMessage));
    TRY_VOID(restart());
    return status();
}

// Unlike the automatic restart, this heeds neither the cooldown nor the holds, and a failure comes
// back as an error.
AppResult<RuntimeStatus> ComfyRuntimeManager::retry_start()
{
    TRY_VOID(restart());
    return status();
}

void ComfyRuntimeManager::spawn_retry_start_background(background::JobGroup const& jobs)
{
    // One background retry at a time; a request made while one is running is dropped, not queued.
    if (m_retry_in_flight.exchange(true))
        return;
    // The captured pointer keeps the manager alive until the job ends, even if its other owners
    // let go.
    auto spawned = jobs.start([self = shared_from_this()](std::stop_token) {
        if (auto retried = self->retry_start(); !retried)
            app_log::warn(kTargetRuntime, fmt::runtime(kWarnBackgroundRetry), retried.error().message);
        self->m_retry_in_flight = false;
    });
    if (!spawned) {
        // The job that would have cleared the flag never ran. Without this, all later requests
        // would be dropped.
        m_retry_in_flight = false;
        app_log::warn(kTargetRuntime, fmt::runtime(kWarnBackgroundRetry), spawned.error().message);
    }
}

bool ComfyRuntimeManager::stop_child()
{
    std::lock_guard lock(m_child_mutex);
    if (!m_child)
        return false;
    m_child->kill(SIGKILL);
    // Reaps the killed process, so that it does not linger as a zombie.
    m_child->wait();
    m_child.reset();
    // The next server may offer other nodes, so the stored description must not outlive this one.
    invalidate_object_info_cache();
    return true;
}

void ComfyRuntimeManager::stop_managed_process()
{
    // Waits for a running start to finish. Otherwise its retry loop would take the stop for a
    // failed attempt and launch the server again.
    std::lock_guard start(m_start_mutex);
    (void)stop_child();
}

// A running server keeps the environment it was started with. The new values apply from the next
// launch, and a restart notices the difference.
void ComfyRuntimeManager::replace_env_overrides(std::map<std::string, std::string> overrides)
{
    std::lock_guard lock(m_env_mutex);
    m_env_overrides = std::move(overrides);
}

std::map<std::string, std::string> ComfyRuntimeManager::env_overrides() const
{
    std::lock_guard lock(m_env_mutex);
    return m_env_overrides;
}

AppResult<nlohmann::json> ComfyRuntimeManager::cached_object_info()
{
    if (!is_healthy())
        return core::app_error(std::string(kErrorNotHealthy));
    // Read before the request, so that a stop during the download makes the answer outdated. If 4
    // is read here and the stop raises it to 5, the entry is stored under 4 and is never served
    // for 5.
    auto const generation = m_object_info_generation.load();
    {
        std::lock_guard lock(m_object_info_mutex);
        if (m_object_info && m_object_info->first == generation)
            return m_object_info->second;
    }
    auto response = m_health_client.send({http::HttpMethod::Get, m_config.comfyui_base_url + "/object_info"});
    if (!response)
        return core::format_error(kErrorQueryObjectInfo, response.error().message);
    if (response->status >= 400 && response->status <= 599)
        return core::format_error(kErrorQueryObjectInfo, fmt::format("HTTP status {}", response->status));
    // With exceptions switched off, malformed text gives a discarded value, which the next test
    // turns into an error.
    auto object = nlohmann::json::parse(response->body, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return core::format_error(kErrorDecodeObjectInfo, "not a JSON object");
    std::lock_guard lock(m_object_info_mutex);
    m_object_info.emplace(generation, object);
    return object;
}

void ComfyRuntimeManager::invalidate_object_info_cache()
{
    // Raised before the entry is cleared, so that a download already under way cannot bring the
    // old answer back by storing it afterwards.
    m_object_info_generation += 1;
    std::lock_guard lock(m_object_info_mutex);
    m_object_info.reset();
}

std::filesystem::path ComfyRuntimeManager::events_log_path() const
{
    return process_manager::runtime_logs_dir(m_config.runtime) / kEventsLogName;
}

AppResult<void> ComfyRuntimeManager::append_event(RuntimeEventLevel level, std::string kind, std::string message)
{
    RuntimeEvent event {now_ts(), level, std::move(kind), std::move(message)};
    {
        std::lock_guard lock(m_events_mutex);
        m_events.push_back(event);
        // Drops the oldest entries, so that the list in memory holds at most kMaxEvents.
        if (m_events.size() > kMaxEvents)
            m_events.erase(m_events.begin(), m_events.end() - kMaxEvents);
    }
    // The file is written outside the events lock. If that fails, the event is still in memory and
    // the error goes to the caller; set_status and the automatic restart ignore it.
    return append_event_line(events_log_path(), event);
}

AppResult<std::vector<RuntimeEvent>> ComfyRuntimeManager::read_events() const
{
    auto const path = events_log_path();
    std::error_code error;
    // The file is preferred because it also holds what earlier runs appended. The list in memory
    // stands in when there is no file or it cannot be examined.
    if (!fs::exists(fs::status(path, error)) || error) {
        std::lock_guard lock(m_events_mutex);
        return m_events;
    }
    return read_event_file(path);
}

AppResult<RuntimeLogs> ComfyRuntimeManager::read_logs() const
{
    auto const logs = process_manager::runtime_logs_dir(m_config.runtime);
    RuntimeLogs result;
    result.stdout_path = (logs / kStdoutLogName).string();
    result.stderr_path = (logs / kStderrLogName).string();
    result.app_log_path = app_log::app_log_file_path().string();
    result.events_log_path = events_log_path().string();
    // An error from any of the three reads ends the call, so a result has all its tails or is not
    // given at all.
    result.stdout_tail = TRY(read_tail(result.stdout_path));
    result.stderr_tail = TRY(read_tail(result.stderr_path));
    result.app_log_tail = TRY(read_tail(result.app_log_path));
    result.fetched_at = now_ts();
    return result;
}

} // namespace velmora::infra::runtime
