/*
 * Starts the ffmpeg bundle install with the stored settings and the application's progress state,
 * and reports that progress as JSON.
 */
#include "api/media_tool_installer.h"

#include "app_state/app_state.h"

namespace velmora::api::media_tool_installer {

core::AppResult<nlohmann::ordered_json> start_ffmpeg_windows_bundle_install(app::AppState const& state)
{
    TRY_VOID(infra::media_tool_installer::start_install(state.settings_repository(), state.ffmpeg_setup_progress()));
    // Success carries JSON null; progress is read through the other command.
    return nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json get_ffmpeg_windows_setup_progress(app::AppState const& state)
{
    return core::json_table::write_json(state.ffmpeg_windows_setup_progress());
}

} // namespace velmora::api::media_tool_installer
