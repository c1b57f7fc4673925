#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/error.h"
#include "infra/config/app_config.h"
#include "infra/db/database.h"
#include "infra/db/settings_repository.h"
#include "infra/db/workflow_automation_repository.h"
#include "products/product_manager.h"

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
    products::ProductManager const& product_manager() const { return m_product_manager; }
    // The runtime variables the catalog's packages declared at start, for the
    // managed runtime.
    std::map<std::string, std::string> const& package_runtime_env_overrides() const { return m_package_runtime_env_overrides; }
    infra::db::SettingsRepository const& settings_repository() const { return m_settings_repository; }
    infra::db::WorkflowAutomationRepository const& workflow_automation_repository() const { return m_workflow_automation_repository; }
    std::size_t scheduler_worker_count() const { return m_scheduler_worker_count; }

    // Stops the managed local runtime; called once at exit.
    void shutdown_runtime() const;

    // Fetches the runtime environment configurations again on a thread of its
    // own, whose failure is a warning; fails only when no thread can be made.
    [[nodiscard]] core::AppResult<void> spawn_refresh_runtime_env_configs() const;

private:
    AppState(infra::config::AppConfig config, infra::db::Database database, products::ProductManager product_manager);

    products::ProductManager m_product_manager;
    std::map<std::string, std::string> m_package_runtime_env_overrides;
    infra::db::SettingsRepository m_settings_repository;
    infra::db::WorkflowAutomationRepository m_workflow_automation_repository;
    infra::config::AppConfig m_config;
    std::size_t m_scheduler_worker_count = infra::db::kDefaultSchedulerMaxConcurrency;
};

} // namespace velmora::app
