/*
 * Decides what the setup screen is told and carries out the user's choice to skip or install the
 * local runtime. The stored skip setting, the manager's autostart suppression and its status have
 * to agree, so both changing methods write the setting first and touch the manager only once that
 * succeeded. Changing the choice ends in a fresh evaluation of the setup state, which the caller
 * gets back.
 */
#include "core/runtime/runtime_setup.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/runtime/runtime_startup.h"
#include "infra/app_log.h"
#include "infra/runtime/port_cleanup.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::core {

namespace bundle_installer = infra::runtime::bundle_installer;

namespace {

constexpr std::string_view kTargetRuntimeSetup = "velmora_ai_lib::app_state::runtime";

} // namespace

AppResult<bundle_installer::RuntimeSetupState> RuntimeSetup::setup_state() const
{
    // An empty cache triggers one sync. Its failure is only logged, so the state can still be
    // evaluated offline from what is stored.
    if (TRY(m_product_manager.ensure_runtime_env_loaded()).empty()) {
        if (auto fetched = m_product_manager.sync_runtime_env_configs_from_cloud(); !fetched)
            infra::app_log::warn(kTargetRuntimeSetup, fmt::runtime(kWarnSetupSyncFailed), fetched.error().message);
    }
    auto const skip_guide = TRY(m_product_manager.runtime_setup_skip_guide_enabled());
    auto const skipped = TRY(m_settings.get_runtime_setup_skipped());
    auto url = m_product_manager.resolve_runtime_bundle_download_url(m_config.runtime);
    // A failed address lookup is passed on as "no address" instead of failing the whole state.
    return bundle_installer::evaluate_setup_state(m_config.runtime, skipped, skip_guide, url ? *url : std::nullopt, *m_progress);
}

AppResult<bundle_installer::RuntimeSetupState> RuntimeSetup::set_setup_skipped(bool skipped) const
{
    TRY_VOID(m_settings.set_string_setting(infra::db::kSettingRuntimeSetupSkipped, skipped ? "1" : "0"));
    bool const installed = bundle_installer::is_runtime_installed(m_config.runtime);
    // Skipping with a runtime installed also lands here: the suppression is cleared and nothing is
    // stopped or started. Turning skipping off without an installed runtime likewise only clears
    // it.
    if (!skipped || installed) {
        m_manager->set_autostart_suppressed(false);
        if (!skipped && installed)
            runtime_startup::spawn_runtime_bootstrap(m_jobs, m_manager);
        return setup_state();
    }
    m_manager->stop_managed_process();
    // The pause follows only a successful call; a failure is logged and the skip still completes.
    if (auto freed = infra::runtime::port_cleanup::kill_processes_listening_on_tcp_port(m_config.runtime.comfyui_port); !freed)
        infra::app_log::warn(kTargetRuntimeSetup, fmt::runtime(kWarnSkipShutdownFailed), freed.error().message);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    m_manager->set_autostart_suppressed(true);
    m_manager->set_status(infra::runtime::RuntimeState::Skipped, infra::runtime::RuntimeBootstrapStep::NotInstalled, false, false,
        std::string(infra::runtime::kMessageNotInstalled));
    return setup_state();
}

AppResult<void> RuntimeSetup::start_bundle_download() const
{
    TRY_VOID(m_settings.set_string_setting(infra::db::kSettingRuntimeSetupSkipped, "0"));
    m_manager->set_autostart_suppressed(false);
    auto url = TRY(m_product_manager.resolve_runtime_bundle_download_url(m_config.runtime));
    // Here, unlike in `setup_state`, a failed sync ends the call, because no download can begin
    // without an address.
    if (!url) {
        TRY(m_product_manager.sync_runtime_env_configs_from_cloud());
        url = TRY(m_product_manager.resolve_runtime_bundle_download_url(m_config.runtime));
    }
    if (!url)
        return app_error(std::string(kErrorDownloadUrlMissing));
    return bundle_installer::start_bundle_download(m_jobs, m_config, m_progress, *url, m_local_folder);
}

} // namespace velmora::core
