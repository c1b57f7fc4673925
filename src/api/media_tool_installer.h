/*
 * Declares the command that starts the ffmpeg bundle install, which can fail, and the one that
 * reports its progress, which returns plain JSON.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace velmora::app {
class AppState;
}

// Bodies of the media-tool installer commands.
namespace velmora::api::media_tool_installer {

[[nodiscard]] core::AppResult<nlohmann::ordered_json> start_ffmpeg_windows_bundle_install(app::AppState const& state);
nlohmann::ordered_json get_ffmpeg_windows_setup_progress(app::AppState const& state);

} // namespace velmora::api::media_tool_installer
