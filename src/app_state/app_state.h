#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "core/error.h"
#include "infra/config/app_config.h"
#include "infra/db/database.h"
#include "infra/db/settings_repository.h"
#include "infra/db/workflow_automation_repository.h"

namespace velmora::app {

struct AppStateOptions {
    // Defaults to app.db in .local under the application root.
    std::optional<std::filesystem::path> database_path;
};

// The service hub handed to every command. Copies are cheap: every service is
// a shared handle and only the configuration record is copied.
class AppState {
public:
    // The start-up sequence; the first fatal failure is returned.
    [[nodiscard]] static core::AppResult<AppState> create(AppStateOptions const& options = {});

    infra::config::AppConfig const& config() const { return m_config; }
    infra::db::SettingsRepository const& settings_repository() const { return m_settings_repository; }
    infra::db::WorkflowAutomationRepository const& workflow_automation_repository() const { return m_workflow_automation_repository; }
    std::size_t scheduler_worker_count() const { return m_scheduler_worker_count; }

    // Stops the managed local runtime; called once at exit.
    void shutdown_runtime() const;

private:
    AppState(infra::config::AppConfig config, infra::db::Database database);

    infra::db::SettingsRepository m_settings_repository;
    infra::db::WorkflowAutomationRepository m_workflow_automation_repository;
    infra::config::AppConfig m_config;
    std::size_t m_scheduler_worker_count = infra::db::kDefaultSchedulerMaxConcurrency;
};

} // namespace velmora::app
