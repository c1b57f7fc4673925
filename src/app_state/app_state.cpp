#include "app_state/app_state.h"

#include <system_error>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "infra/config/app_paths.h"
#include "infra/detached_thread.h"

namespace velmora::app {

namespace app_log = infra::app_log;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTargetAppState = "velmora_ai_lib::app_state";
constexpr std::string_view kWarnPackageEnvOverrides = "failed to preload package runtime env overrides: {}";
constexpr std::string_view kWarnStartupRuntimeEnv = "startup: failed to preload runtime env configs: {}";
constexpr std::string_view kWarnRefreshRuntimeEnv = "background refresh runtime env failed: {}";

} // namespace

AppState::AppState(infra::config::AppConfig config, infra::db::Database database, products::ProductManager product_manager)
    : m_product_manager(std::move(product_manager))
    , m_settings_repository(database)
    , m_workflow_automation_repository(database)
    , m_task_repository(std::move(database))
    , m_task_service(m_task_repository)
    , m_config(std::move(config))
{
}

core::AppResult<AppState> AppState::create(AppStateOptions const& options)
{
    app_log::bootstrap_note("AppState: opening database");
    auto database_path = options.database_path.value_or(infra::db::default_database_path());
    auto database = TRY(infra::db::Database::open(database_path));

    app_log::bootstrap_note("AppState: loading config");
    auto config = TRY(infra::config::AppConfig::load_for_database_path(database_path));
    app_log::info(kTargetAppState, "app data root: {} runtime_root: {} comfyui: {}",
                  infra::config::resolve_app_relative_path(config.runtime.data_root).string(),
                  infra::config::resolve_app_relative_path(config.runtime.runtime_root).string(), config.comfyui_base_url);

    auto product_manager = TRY(products::ProductManager::load(config));
    // Every package of the catalog counts, installed or not.
    auto package_overrides = product_manager.runtime_env_overrides_from_product_packages(config.runtime);
    if (!package_overrides)
        app_log::warn(kTargetAppState, fmt::runtime(kWarnPackageEnvOverrides), package_overrides.error().message);

    product_manager.spawn_background_cloud_sync();
    // Nothing is held at start, so this fetch is synchronous; an unreachable
    // cloud delays the window by the client's time-out.
    if (TRY(product_manager.ensure_runtime_env_loaded()).empty()) {
        if (auto fetched = product_manager.sync_runtime_env_configs_from_cloud(); !fetched)
            app_log::warn(kTargetAppState, fmt::runtime(kWarnStartupRuntimeEnv), fetched.error().message);
    }

    AppState state(std::move(config), std::move(database), std::move(product_manager));
    if (package_overrides)
        state.m_package_runtime_env_overrides = std::move(*package_overrides);
    // Access tokens live beside the database, never inside it.
    state.m_task_token_store.emplace(
        TRY(infra::SecretStore::open(database_path.parent_path() / infra::kSecretFolderName, options.secret_backend)));

    // A set workspace folder is created at start; failing that only warns.
    if (auto workspace = state.m_settings_repository.get_workspace_directory(); workspace && *workspace) {
        std::error_code error;
        fs::create_directories(**workspace, error);
        if (error)
            app_log::warn(kTargetAppState, "failed to ensure workspace directory {}: {}", **workspace, error.message());
    }

    state.m_scheduler_worker_count = TRY(state.m_settings_repository.get_positive_usize(
        infra::db::kSettingSchedulerMaxConcurrency, infra::db::kDefaultSchedulerMaxConcurrency));
    state.m_scheduler.emplace(state.m_task_service);
    return state;
}

core::AppResult<void> AppState::spawn_refresh_runtime_env_configs() const
{
    return infra::detached_thread::spawn([manager = m_product_manager] {
        if (auto fetched = manager.sync_runtime_env_configs_from_cloud(); !fetched)
            app_log::warn(kTargetAppState, fmt::runtime(kWarnRefreshRuntimeEnv), fetched.error().message);
    });
}

void AppState::shutdown_runtime() const
{
    // The managed runtime joins the state with its own service; until then
    // there is no child process to stop.
}

} // namespace velmora::app
