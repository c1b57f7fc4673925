/*
 * Declares the commands that report on the local runtime, retry its start and drive its bundle
 * download. Each takes the application state by const reference and returns JSON or an error.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/runtime/bundle_installer.h"

namespace velmora::app {
// Declared without its header, which is enough for reference parameters; a source file that calls
// into the state must include the full definition.
class AppState;
}

// Bodies of the local-engine setup commands.
namespace velmora::api::runtime {

core::AppResult<nlohmann::ordered_json> get_runtime_status(app::AppState const& state);
core::AppResult<nlohmann::ordered_json> get_runtime_logs(app::AppState const& state);
core::AppResult<nlohmann::ordered_json> get_runtime_events(app::AppState const& state);
// Starts one background retry and answers the status right after.
core::AppResult<nlohmann::ordered_json> retry_runtime_start(app::AppState const& state);
core::AppResult<nlohmann::ordered_json> set_runtime_setup_skipped(app::AppState const& state, bool skipped);
core::AppResult<nlohmann::ordered_json> get_runtime_setup_state(app::AppState const& state);
core::AppResult<nlohmann::ordered_json> start_runtime_bundle_download(app::AppState const& state);
core::AppResult<nlohmann::ordered_json> get_runtime_bundle_download_progress(app::AppState const& state);

// Works on a state already read, so it has no error to return.
nlohmann::ordered_json setup_state_to_json(infra::runtime::bundle_installer::RuntimeSetupState const& state);

} // namespace velmora::api::runtime
