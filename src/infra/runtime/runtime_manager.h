#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/background/job_group.h"
#include "infra/child_process.h"
#include "infra/config/app_config.h"
#include "infra/http_client.h"
#include "infra/runtime/bootstrap.h"
#include "infra/runtime/runtime_status.h"

namespace velmora::infra::runtime {

// The one supervisor of the managed ComfyUI server: starts it (installing or
// validating the runtime first), probes it, restarts it after a failure with a
// cooldown, stops it, and keeps its status, events and launch environment.
//
// Every start path (bootstrap, retry, automatic restart, preparation) runs
// `ensure_started`, which holds one start lock: there are never two ComfyUI
// processes, and a held child is never replaced while it runs.
class ComfyRuntimeManager : public std::enable_shared_from_this<ComfyRuntimeManager> {
public:
    static constexpr std::size_t kMaxEvents = 100;

    [[nodiscard]] static core::AppResult<std::shared_ptr<ComfyRuntimeManager>> create(
        config::AppConfig config, std::map<std::string, std::string> env_overrides);
    // Stops the managed child; frees the port only when the child held it.
    ~ComfyRuntimeManager();
    ComfyRuntimeManager(ComfyRuntimeManager const&) = delete;
    ComfyRuntimeManager& operator=(ComfyRuntimeManager const&) = delete;

    [[nodiscard]] core::AppResult<void> ensure_started();
    // Refreshes the status; may run an automatic restart first.
    [[nodiscard]] core::AppResult<RuntimeStatus> status();
    // Stops the server and starts it again, as one step after any start
    // under way; a server that start launched with the current environment
    // is kept.
    [[nodiscard]] core::AppResult<RuntimeStatus> retry_start();
    // One background retry at a time, on a thread of `jobs`; returns at once.
    void spawn_retry_start_background(background::JobGroup const& jobs);
    // Waits for a start under way, so that no start is left waiting for a
    // server stopped under it.
    void stop_managed_process();
    // Stops the managed child and, when there was one, frees the port.
    [[nodiscard]] core::AppResult<void> shutdown_completely();
    // shutdown_completely for the application's exit; later calls do nothing.
    [[nodiscard]] core::AppResult<void> shutdown_at_exit();
    void set_status(RuntimeState state, RuntimeBootstrapStep step, bool healthy, bool managed, std::optional<std::string> message);
    // While a hold lives, a failed health probe does not restart the server:
    // whoever stopped it on purpose starts it again itself.
    class AutoRestartHold {
    public:
        explicit AutoRestartHold(std::shared_ptr<ComfyRuntimeManager> manager);
        ~AutoRestartHold();
        AutoRestartHold(AutoRestartHold const&) = delete;
        AutoRestartHold& operator=(AutoRestartHold const&) = delete;

    private:
        std::shared_ptr<ComfyRuntimeManager> m_manager;
    };
    [[nodiscard]] AutoRestartHold hold_auto_restart() { return AutoRestartHold(shared_from_this()); }
    void set_autostart_suppressed(bool suppressed) { m_autostart_suppressed = suppressed; }
    bool autostart_suppressed() const { return m_autostart_suppressed; }
    void replace_env_overrides(std::map<std::string, std::string> overrides);
    std::map<std::string, std::string> env_overrides() const;
    bool is_healthy() const;
    [[nodiscard]] core::AppResult<nlohmann::json> cached_object_info();
    void invalidate_object_info_cache();
    // Whether a child this manager launched is held right now.
    bool holds_child();
    std::optional<pid_t> managed_pid();

    [[nodiscard]] core::AppResult<void> append_event(RuntimeEventLevel level, std::string kind, std::string message);
    [[nodiscard]] core::AppResult<std::vector<RuntimeEvent>> read_events() const;
    [[nodiscard]] core::AppResult<RuntimeLogs> read_logs() const;
    std::filesystem::path events_log_path() const;

private:
    ComfyRuntimeManager(config::AppConfig config, http::HttpClient health_client, std::map<std::string, std::string> env_overrides);

    // The body of ensure_started, run under the start lock.
    core::AppResult<void> start_locked();
    core::AppResult<void> restart();
    bool runs_with_current_environment();
    core::AppResult<void> start_beside_stack_check();
    core::AppResult<bool> stack_needs_no_repair() const;
    core::AppResult<void> start_with_retries();
    core::AppResult<void> launch_attempt(std::uint32_t attempt, std::uint32_t maximum);
    core::AppResult<void> wait_for_health();
    core::AppResult<RuntimeStatus> try_auto_restart();
    // Drops the handle of a child that has exited; true when one did.
    core::AppResult<bool> reap_exited_child();
    core::AppResult<bool> repair_stack();
    bool stop_child();

    config::AppConfig m_config;
    bootstrap::RuntimeBootstrapper m_bootstrapper;
    http::HttpClient m_health_client;

    mutable std::mutex m_env_mutex;
    std::map<std::string, std::string> m_env_overrides;
    std::mutex m_child_mutex;
    std::optional<child_process::Child> m_child;
    // The overrides the held child was launched with.
    std::map<std::string, std::string> m_child_env;
    mutable std::mutex m_status_mutex;
    RuntimeStatus m_status;
    // Bumped by every write of m_status, under its lock: a refresh writes its
    // record back only over the version it read.
    std::uint64_t m_status_version = 0;
    mutable std::mutex m_events_mutex;
    std::vector<RuntimeEvent> m_events;
    std::mutex m_restart_mutex;
    std::mutex m_start_mutex;
    std::mutex m_object_info_mutex;
    std::optional<std::pair<std::uint64_t, nlohmann::json>> m_object_info;
    std::atomic<std::uint64_t> m_object_info_generation {0};
    std::atomic<bool> m_retry_in_flight {false};
    std::atomic<bool> m_autostart_suppressed {false};
    std::atomic<std::uint32_t> m_auto_restart_holds {0};
    std::atomic<bool> m_shut_down {false};
};

using RuntimeManagerHandle = std::shared_ptr<ComfyRuntimeManager>;

// The pause before the next health probe of a start that has waited `waited`:
// a quarter of that, at least 20 ms and at most `interval`, so that a server
// is seen ready within a quarter of its own start time.
std::chrono::milliseconds health_probe_pause(std::chrono::milliseconds waited, std::chrono::milliseconds interval);

} // namespace velmora::infra::runtime
