#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.h"
#include "core/base/error.h"

// The background job that asks the cloud for an asset's reuse prompt and
// records the prompt or the failure with the asset.
namespace velmora::api::asset_reuse_prompt {

inline constexpr std::string_view kAssetFileMissingKey = "app_state_asset_file_missing";
inline constexpr std::string_view kLogTarget = "velmora_ai_lib::api::asset_library";
inline constexpr std::string_view kJobFailedLog = "asset library prompt generation failed for {}: {}";

// The job's body. A request failure is recorded with the asset, not
// returned; the error is a database failure. An asset deleted meanwhile is
// left alone.
[[nodiscard]] core::AppResult<void> generate_asset_library_prompt(
    app::AppState const& state, std::string_view asset_id, std::string_view access_token, std::optional<std::string_view> prompt_language);

// Runs the job on a thread of the application's prompt jobs, joined at exit;
// its error is a warning in the log. The token lives only as long as the job.
void start_job(app::AppState const& state, std::string access_token, std::string asset_id, std::optional<std::string> prompt_language);

} // namespace velmora::api::asset_reuse_prompt
