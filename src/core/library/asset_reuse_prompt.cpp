/*
 * Asks the cloud for an asset's reuse prompt in a background job and records the outcome in the
 * asset's row. The row is marked generating first, then success or failed, so whoever reads the
 * row learns the result; the log gets only what could not be recorded or started.
 */
#include "core/library/asset_reuse_prompt.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/cloud_api/asset_library_prompt.h"
#include "infra/db/database.h"

namespace velmora::core::library::asset_reuse_prompt {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

// `fmt::runtime` skips the compile-time check, so the placeholders of kJobFailedLog must suit two
// strings, the id first; a mismatch throws.
void warn_job_failed(std::string_view asset_id, std::string_view error)
{
    infra::app_log::write(infra::app_log::Level::Warn, kLogTarget, fmt::format(fmt::runtime(kJobFailedLog), asset_id, error));
}

} // namespace

// A missing file or a failed analysis is stored in the row and is no error here; only failing
// repository calls are returned.
AppResult<void> generate_asset_library_prompt(infra::db::AssetLibraryRepository const& repository, std::string_view cloud_api_base_url,
    std::string_view asset_id, std::string_view access_token, std::optional<std::string_view> prompt_language)
{
    auto const item = TRY(repository.get_by_id(asset_id));
    // The asset may have been deleted before its job ran, which leaves nothing to do.
    if (!item)
        return {};
    TRY_VOID(repository.update_prompt_generating(asset_id, infra::db::current_time_ms()));
    fs::path const file(std::string(core::trim_unicode(item->file_path)));
    std::error_code error;
    if (file.empty() || !fs::is_regular_file(file, error))
        return repository.mark_prompt_failed(asset_id, kAssetFileMissingKey, infra::db::current_time_ms());

    auto const prompt = item->media_type == core::AssetMediaType::Video
        ? infra::cloud_api::analyze_asset_library_video_prompt(cloud_api_base_url, access_token, file, prompt_language)
        : infra::cloud_api::analyze_asset_library_image_prompt(cloud_api_base_url, access_token, file, prompt_language);
    if (!prompt)
        return repository.mark_prompt_failed(asset_id, prompt.error().message, infra::db::current_time_ms());
    return repository.mark_prompt_success(asset_id, *prompt, infra::db::current_time_ms());
}

// Everything the job needs is taken by value, since it can run after the caller's objects are
// gone. `asset_id` is copied into the job, not moved, because the warning for a failed start still
// reads it.
void start_job(infra::background::JobGroup const& jobs, infra::db::AssetLibraryRepository assets, std::string cloud_api_base_url,
    std::string access_token, std::string asset_id, std::optional<std::string> prompt_language)
{
    auto job = [assets = std::move(assets), cloud_api_base_url = std::move(cloud_api_base_url), access_token = std::move(access_token),
                   asset_id, prompt_language = std::move(prompt_language)](std::stop_token) {
        auto done = generate_asset_library_prompt(assets, cloud_api_base_url, asset_id, access_token, prompt_language);
        if (!done)
            warn_job_failed(asset_id, done.error().message);
    };
    if (auto started = jobs.start(std::move(job)); !started)
        warn_job_failed(asset_id, started.error().message);
}

} // namespace velmora::core::library::asset_reuse_prompt
