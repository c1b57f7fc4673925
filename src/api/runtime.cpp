/*
 * Reports the state of the local runtime and its setup as JSON, and starts the background work
 * that changes it. The commands that start work return without its outcome, so a caller follows up
 * with the status or progress command. Both setup-state commands share setup_state_to_json, which
 * keeps their answers in one shape.
 */
#include "api/runtime.h"

#include "app_state/app_state.h"

namespace velmora::api::runtime {

using Json = nlohmann::ordered_json;

namespace {

// An absent text becomes JSON null, so the key is still present in the answer.
Json optional_text(std::optional<std::string> const& text) { return text ? Json(*text) : Json(nullptr); }

} // namespace

Json setup_state_to_json(infra::runtime::bundle_installer::RuntimeSetupState const& state)
{
    // The media tools come with the application on this platform.
    return Json {
        {"needsPrompt", state.needs_prompt},
        {"skipped", state.skipped},
        {"installed", state.installed},
        {"downloadUrl", optional_text(state.download_url)},
        {"platform", state.platform},
        {"downloadInProgress", state.download_in_progress},
        {"ffmpegReady", true},
        {"ffmpegSetupInProgress", false},
        {"ffmpegSetupMessage", nullptr},
        {"ffmpegSetupError", nullptr},
    };
}

core::AppResult<Json> get_runtime_status(app::AppState const& state)
{
    return infra::json::write_json(TRY(state.runtime_manager().status()));
}

core::AppResult<Json> get_runtime_logs(app::AppState const& state)
{
    return infra::json::write_json(TRY(state.runtime_manager().read_logs()));
}

core::AppResult<Json> get_runtime_events(app::AppState const& state)
{
    // Made an array from the start, because a default Json is null and an empty event list must
    // answer [].
    auto events = Json::array();
    for (auto const& event : TRY(state.runtime_manager().read_events()))
        events.push_back(infra::json::write_json(event));
    return events;
}

core::AppResult<Json> retry_runtime_start(app::AppState const& state)
{
    // The retry runs in the background, so the status read next may still be the one from before
    // it.
    state.runtime_manager().spawn_retry_start_background(state.background_jobs().runtime_jobs);
    return get_runtime_status(state);
}

core::AppResult<Json> set_runtime_setup_skipped(app::AppState const& state, bool skipped)
{
    return setup_state_to_json(TRY(state.set_runtime_setup_skipped(skipped)));
}

core::AppResult<Json> get_runtime_setup_state(app::AppState const& state) { return setup_state_to_json(TRY(state.runtime_setup_state())); }

core::AppResult<Json> start_runtime_bundle_download(app::AppState const& state)
{
    // Success has no data to return, hence null; how far the download is comes from
    // get_runtime_bundle_download_progress.
    TRY_VOID(state.start_runtime_bundle_download());
    return Json(nullptr);
}

core::AppResult<Json> get_runtime_bundle_download_progress(app::AppState const& state)
{
    return infra::json::write_json(state.runtime_bundle_download_progress());
}

} // namespace velmora::api::runtime
