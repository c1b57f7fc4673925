#include "app_state/app_state.h"

#include <system_error>

#include "infra/app_log.h"
#include "infra/config/app_paths.h"

namespace velmora::app {

namespace app_log = infra::app_log;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTargetAppState = "velmora_ai_lib::app_state";

} // namespace

AppState::AppState(infra::config::AppConfig config, infra::db::Database database)
    : m_settings_repository(database)
    , m_workflow_automation_repository(std::move(database))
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

    AppState state(std::move(config), std::move(database));

    // A set workspace folder is created at start; failing that only warns.
    if (auto workspace = state.m_settings_repository.get_workspace_directory(); workspace && *workspace) {
        std::error_code error;
        fs::create_directories(**workspace, error);
        if (error)
            app_log::warn(kTargetAppState, "failed to ensure workspace directory {}: {}", **workspace, error.message());
    }

    state.m_scheduler_worker_count = TRY(state.m_settings_repository.get_positive_usize(
        infra::db::kSettingSchedulerMaxConcurrency, infra::db::kDefaultSchedulerMaxConcurrency));
    return state;
}

void AppState::shutdown_runtime() const
{
    // The managed runtime joins the state with its own service; until then
    // there is no child process to stop.
}

} // namespace velmora::app
