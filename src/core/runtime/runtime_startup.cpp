/*
 * Decides whether the runtime may start by itself, builds its environment from cloud entries and
 * product packages, and runs the start, the monitor and the sync on job threads. The sync applies
 * the environment, which ends in reconciling the suppression flag, and a refresh then reads that
 * flag before asking for a restart. Failures inside the jobs are only logged.
 */
#include "core/runtime/runtime_startup.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "infra/runtime/bundle_installer.h"
#include "infra/runtime/runtime_texts.h"
#include "products/runtime_env_config.h"

namespace velmora::core::runtime_startup {

namespace app_log = infra::app_log;
using infra::runtime::ComfyRuntimeManager;
using infra::runtime::RuntimeManagerHandle;

namespace {

constexpr std::string_view kTargetRuntimeStartup = "velmora_ai_lib::app_state::runtime";
// Lower bound for the monitor's period, so that an interval of 0 cannot make it spin.
constexpr std::uint64_t kMinimumMonitorIntervalMs = 1000;

} // namespace

void reconcile_runtime_autostart_suppression(infra::db::SettingsRepository const& settings, products::ProductManager const& products,
    ComfyRuntimeManager& manager, infra::config::RuntimeConfig const& runtime)
{
    auto skipped = settings.get_runtime_setup_skipped();
    // The cloud flag is read only when the user has not skipped, so either one being true is
    // enough. An error from either read ends up in the check below.
    if (skipped && !*skipped)
        skipped = products.runtime_setup_skip_guide_enabled();
    if (!skipped) {
        app_log::warn(kTargetRuntimeStartup, fmt::runtime(kWarnReconcileFailed), skipped.error().message);
        return;
    }
    if (*skipped && !infra::runtime::bundle_installer::is_runtime_installed(runtime)) {
        manager.set_autostart_suppressed(true);
        manager.set_status(infra::runtime::RuntimeState::Skipped, infra::runtime::RuntimeBootstrapStep::NotInstalled, false, false,
            std::string(infra::runtime::kMessageNotInstalled));
        app_log::info(kTargetRuntimeStartup, fmt::runtime(kInfoSuppressed));
        return;
    }
    manager.set_autostart_suppressed(false);
}

AppResult<void> apply_runtime_env_from_cloud(infra::db::SettingsRepository const& settings, products::ProductManager const& products,
    ComfyRuntimeManager& manager, infra::config::AppConfig const& config)
{
    auto const entries = TRY(products.sync_runtime_env_configs_from_cloud());
    auto overrides = products::runtime_env_map_from_configs(entries, config.runtime);
    // Package values are laid over the cloud's: for a key present in both, the package's value
    // wins.
    for (auto& [key, value] : TRY(products.runtime_env_overrides_from_product_packages(config.runtime)))
        overrides.insert_or_assign(key, std::move(value));
    // The map is complete before it is handed over, so a failed sync or package read returns
    // earlier and leaves the manager's present overrides alone.
    manager.replace_env_overrides(std::move(overrides));
    reconcile_runtime_autostart_suppression(settings, products, manager, config.runtime);
    return {};
}

void spawn_runtime_bootstrap(infra::background::JobGroup const& jobs, RuntimeManagerHandle manager)
{
    infra::background::start_or_exit(jobs, [manager = std::move(manager)](std::stop_token) {
        app_log::info(kTargetRuntimeStartup, fmt::runtime(kInfoBootstrapStarted));
        if (auto started = manager->ensure_started(); !started)
            app_log::warn(kTargetRuntimeStartup, fmt::runtime(kWarnBootstrapFailed), started.error().message);
        else
            app_log::info(kTargetRuntimeStartup, fmt::runtime(kInfoBootstrapFinished));
    });
}

void spawn_runtime_monitor(infra::background::JobGroup const& jobs, RuntimeManagerHandle const& manager, std::uint64_t interval_ms)
{
    // An interval of 250 becomes 1000 ms, while 5000 stays as it is.
    auto const period = std::chrono::milliseconds(std::max(interval_ms, kMinimumMonitorIntervalMs));
    // Holding only a weak pointer keeps this thread from extending the manager's life; the loop
    // ends once the last owner is gone.
    infra::background::start_or_exit(jobs, [weak = std::weak_ptr<ComfyRuntimeManager>(manager), period](std::stop_token stop) {
        while (auto manager = weak.lock()) {
            if (auto refreshed = manager->status(); !refreshed)
                app_log::warn(kTargetRuntimeStartup, fmt::runtime(kWarnMonitorFailed), refreshed.error().message);
            // Released before the wait, otherwise the thread would own the manager for a whole
            // period.
            manager.reset();
            if (infra::background::wait_for_stop(stop, period))
                return;
        }
    });
}

AppResult<void> spawn_runtime_env_sync(infra::background::JobGroup const& jobs, EnvSync kind, infra::db::SettingsRepository settings,
    products::ProductManager products, RuntimeManagerHandle manager, infra::config::AppConfig config)
{
    // The job owns its settings, products and config, so it does not depend on the caller's
    // objects. `jobs` is captured too because the retry start below needs it.
    return jobs.start([jobs, kind, settings = std::move(settings), products = std::move(products), manager = std::move(manager),
                          config = std::move(config)](std::stop_token) {
        if (auto applied = apply_runtime_env_from_cloud(settings, products, *manager, config); !applied)
            app_log::warn(kTargetRuntimeStartup, fmt::runtime(kind == EnvSync::Refresh ? kWarnRefreshFailed : kWarnEnvSyncFailed),
                applied.error().message);
        // Reached even when applying failed, so a refresh still retries the start with the
        // overrides the manager has. The flag is read after the apply because reconciling may have
        // just changed it.
        if (kind == EnvSync::Refresh && !manager->autostart_suppressed())
            manager->spawn_retry_start_background(jobs);
    });
}

} // namespace velmora::core::runtime_startup
