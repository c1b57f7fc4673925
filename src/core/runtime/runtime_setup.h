#pragma once

#include <filesystem>

#include "core/base/error.h"
#include "infra/background/job_group.h"
#include "infra/config/app_config.h"
#include "infra/db/settings_repository.h"
#include "infra/runtime/bundle_installer.h"
#include "infra/runtime/runtime_manager.h"
#include "products/product_manager.h"

namespace velmora::core {

inline constexpr std::string_view kErrorDownloadUrlMissing = "app_state_runtime_download_url_missing";
inline constexpr std::string_view kWarnSetupSyncFailed = "runtime setup: failed to sync runtime env configs: {}";
inline constexpr std::string_view kWarnSkipShutdownFailed = "failed to shut down runtime after skipping setup: {}";

// The local-engine setup: whether to offer the bundle download, and the run.
// The download and the runtime start run on threads of `jobs`.
class RuntimeSetup {
public:
    RuntimeSetup(infra::config::AppConfig const& config, products::ProductManager const& product_manager,
        infra::db::SettingsRepository const& settings, infra::runtime::bundle_installer::DownloadProgressHandle progress,
        std::filesystem::path local_folder, infra::runtime::RuntimeManagerHandle manager, infra::background::JobGroup jobs)
        : m_config(config)
        , m_product_manager(product_manager)
        , m_settings(settings)
        , m_progress(std::move(progress))
        , m_local_folder(std::move(local_folder))
        , m_manager(std::move(manager))
        , m_jobs(std::move(jobs))
    {
    }

    // Fetches the cloud's environment entries first when none are cached.
    [[nodiscard]] AppResult<infra::runtime::bundle_installer::RuntimeSetupState> setup_state() const;
    // Stores the choice. Skipping without an installed runtime stops ComfyUI,
    // frees its port and suppresses starts; turning skipping off with a
    // runtime installed starts it.
    [[nodiscard]] AppResult<infra::runtime::bundle_installer::RuntimeSetupState> set_setup_skipped(bool skipped) const;
    // Turns skipping off, then starts a run with the cloud's bundle address.
    [[nodiscard]] AppResult<void> start_bundle_download() const;
    infra::runtime::bundle_installer::RuntimeBundleDownloadProgress download_progress() const { return m_progress->snapshot(); }

private:
    infra::config::AppConfig const& m_config;
    products::ProductManager const& m_product_manager;
    infra::db::SettingsRepository const& m_settings;
    infra::runtime::bundle_installer::DownloadProgressHandle m_progress;
    std::filesystem::path m_local_folder;
    infra::runtime::RuntimeManagerHandle m_manager;
    infra::background::JobGroup m_jobs;
};

} // namespace velmora::core
