#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "infra/background/job_group.h"
#include "infra/config/app_config.h"
#include "infra/db/settings_repository.h"
#include "infra/runtime/runtime_manager.h"
#include "products/product_manager.h"

// The runtime's start-up threads, the cloud environment of ComfyUI and the
// rule that keeps the runtime from starting while its setup is skipped.
namespace velmora::core::runtime_startup {

inline constexpr std::string_view kInfoBootstrapStarted = "background: ComfyUI runtime bootstrap started";
inline constexpr std::string_view kInfoBootstrapFinished = "background: ComfyUI runtime bootstrap finished";
inline constexpr std::string_view kWarnBootstrapFailed = "background: ComfyUI runtime bootstrap failed: {}";
inline constexpr std::string_view kWarnMonitorFailed = "runtime monitor status check failed: {}";
inline constexpr std::string_view kWarnEnvSyncFailed = "background runtime env sync failed: {}";
inline constexpr std::string_view kWarnRefreshFailed = "background refresh runtime env failed: {}";
inline constexpr std::string_view kWarnReconcileFailed = "failed to reconcile runtime autostart suppression: {}";
inline constexpr std::string_view kInfoSuppressed
    = "runtime autostart suppressed: setup skipped or RUNTIME_SETUP_SKIP_GUIDE enabled and runtime is not installed";

// Suppresses the automatic start (status skipped / not installed) when the
// setup was skipped, or the cloud says to skip it, and nothing is installed;
// clears the suppression otherwise. Read failures change nothing.
void reconcile_runtime_autostart_suppression(infra::db::SettingsRepository const& settings, products::ProductManager const& products,
    infra::runtime::ComfyRuntimeManager& manager, infra::config::RuntimeConfig const& runtime);

// The cloud's enabled entries (expanded) with the packages' overrides over
// them become the next launch's environment; then the suppression is
// reconciled. Nothing is restarted.
[[nodiscard]] AppResult<void> apply_runtime_env_from_cloud(infra::db::SettingsRepository const& settings,
    products::ProductManager const& products, infra::runtime::ComfyRuntimeManager& manager, infra::config::AppConfig const& config);

// Each runs on a thread of `jobs`.
void spawn_runtime_bootstrap(infra::background::JobGroup const& jobs, infra::runtime::RuntimeManagerHandle manager);
// Refreshes the status every period (at least 1 s) for as long as the
// manager lives and no stop is requested.
void spawn_runtime_monitor(
    infra::background::JobGroup const& jobs, infra::runtime::RuntimeManagerHandle const& manager, std::uint64_t interval_ms);
// Applies the cloud environment once. A refresh then asks for a background
// restart (in `jobs` too) unless the start is suppressed. Fails only when no
// thread starts.
enum class EnvSync { AtStart, Refresh };
[[nodiscard]] AppResult<void> spawn_runtime_env_sync(infra::background::JobGroup const& jobs, EnvSync kind,
    infra::db::SettingsRepository settings, products::ProductManager products, infra::runtime::RuntimeManagerHandle manager,
    infra::config::AppConfig config);

} // namespace velmora::core::runtime_startup
