#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/background/job_group.h"
#include "infra/db/asset_library_repository.h"

// The background job that asks the cloud for an asset's reuse prompt and
// records the prompt or the failure with the asset.
namespace velmora::core::library::asset_reuse_prompt {

inline constexpr std::string_view kAssetFileMissingKey = "app_state_asset_file_missing";
inline constexpr std::string_view kLogTarget = "velmora_ai_lib::api::asset_library";
inline constexpr std::string_view kJobFailedLog = "asset library prompt generation failed for {}: {}";

// The job's body. A request failure is recorded with the asset, not
// returned; the error is a database failure. An asset deleted meanwhile is
// left alone.
[[nodiscard]] core::AppResult<void> generate_asset_library_prompt(infra::db::AssetLibraryRepository const& repository,
    std::string_view cloud_api_base_url, std::string_view asset_id, std::string_view access_token,
    std::optional<std::string_view> prompt_language);

// Runs the job on a thread of `jobs`, joined at exit; its error is a warning
// in the log. The token lives only as long as the job.
void start_job(infra::background::JobGroup const& jobs, infra::db::AssetLibraryRepository assets, std::string cloud_api_base_url,
    std::string access_token, std::string asset_id, std::optional<std::string> prompt_language);

} // namespace velmora::core::library::asset_reuse_prompt
