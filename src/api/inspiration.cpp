/*
 * Downloads gallery media into the workspace cache and hands out names there. A download checks
 * the address, makes the cache folder, streams the body into a temporary file in that folder and
 * only then takes a final name. Nothing appears under a final name until the transfer and its
 * status have been accepted. Failures are told apart by message: bad address, folder, client,
 * transfer, status, size or saving.
 */
#include "api/inspiration.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "api/paths.h"
#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/atomic_file.h"
#include "infra/db/database.h"
#include "infra/numbered_path.h"

namespace velmora::api::paths {

namespace fs = std::filesystem;
namespace http = infra::http;
using core::AppResult;
using infra::atomic_file::PendingFile;

namespace {

// How many later stamps a download tries when its name is taken.
constexpr int kNameStampAttempts = 1000;

// What the body receiver saw and why it stopped.
struct BodyState {
    // Separates a transfer that failed before its first chunk from one that broke off midway; the
    // two get different messages.
    bool received_any = false;
    bool too_large = false;
    std::optional<std::string> write_error;
};

} // namespace

http::HttpProfile inspiration_download_profile()
{
    return {
        .total_timeout = kInspirationDownloadTimeout,
        .user_agent = std::string(kInspirationDownloadUserAgent),
    };
}

// Turns "cat.png" and 1700000000000 into "cat_1700000000000.png". A name left empty by cleaning
// becomes the fallback, giving "inspiration_1700000000000" without an extension.
std::string inspiration_cache_file_name(std::string_view suggested_name, std::int64_t timestamp_ms)
{
    auto name = sanitize_folder_name(core::trim_unicode(suggested_name));
    if (name.empty())
        name = kInspirationFallbackName;
    auto parts = infra::numbered_path::split_file_name(name);
    // An empty stem gets the fallback too, but the extension is kept.
    if (parts.stem.empty())
        parts.stem = kInspirationFallbackName;
    if (parts.extension.empty())
        return fmt::format("{}_{}", parts.stem, timestamp_ms);
    return fmt::format("{}_{}.{}", parts.stem, timestamp_ms, parts.extension);
}

AppResult<fs::path> ensure_inspiration_cache_folder(infra::db::SettingsRepository const& settings)
{
    auto const folder = TRY(require_workspace_folder(settings)) / kInspirationCacheFolder;
    std::error_code error;
    fs::create_directories(folder, error);
    // A folder that already exists sets no error, so repeated calls succeed.
    if (error)
        return core::format_error(kCreateInspirationCacheFailed, error.message());
    return folder;
}

AppResult<fs::path> resolve_inspiration_cache_path(infra::db::SettingsRepository const& settings, std::string_view suggested_name)
{
    auto const folder = TRY(ensure_inspiration_cache_folder(settings));
    return folder / inspiration_cache_file_name(suggested_name, infra::db::current_time_ms());
}

AppResult<std::string> allocate_inspiration_cache_file(
    infra::db::SettingsRepository const& settings, AllocateInspirationCacheFilePayload const& payload)
{
    // Only the folder is created; the path is not reserved, so the same name within one
    // millisecond gives the same path.
    return TRY(resolve_inspiration_cache_path(settings, payload.suggested_name)).string();
}

AppResult<std::string> download_inspiration_media(
    infra::db::SettingsRepository const& settings, DownloadInspirationMediaPayload const& payload)
{
    // The empty braces take the DownloadLimits default, 2 GiB.
    return download_inspiration_media_within(settings, payload, {});
}

AppResult<std::string> download_inspiration_media_within(
    infra::db::SettingsRepository const& settings, DownloadInspirationMediaPayload const& payload, DownloadLimits limits)
{
    auto const url = std::string(core::trim_unicode(payload.url));
    // Checked before the folder is made, so a refused address leaves the disk untouched.
    if (!is_http_url(url))
        return core::app_error(std::string(kInspirationUrlInvalid));
    auto const folder = TRY(ensure_inspiration_cache_folder(settings));
    // Taken once before the transfer, so the name marks when the download began and later attempts
    // count up from a fixed value.
    auto const stamp = infra::db::current_time_ms();
    auto const client = TRY(http::HttpClient::build(inspiration_download_profile(), kBuildDownloadClientFailed));

    std::error_code folder_error;
    fs::create_directories(folder, folder_error);
    if (folder_error)
        return core::format_error(kCreateCacheFolderFailed, folder_error.message());
    auto pending = PendingFile::create_in(folder);
    if (!pending)
        return core::format_error(kSaveInspirationFailed, pending.error().message);

    BodyState body;
    auto const receive = [&](std::string_view chunk) {
        body.received_any = true;
        // Tested before writing, so the file cannot pass the limit: with a limit of 10 and 8 bytes
        // held, a chunk of 2 fits and one of 3 aborts.
        if (pending->size() + chunk.size() > limits.max_bytes) {
            body.too_large = true;
            return http::StreamControl::Abort;
        }
        if (auto written = pending->write(chunk); !written) {
            body.write_error = written.error().message;
            return http::StreamControl::Abort;
        }
        return http::StreamControl::Continue;
    };
    auto const response = client.send_streaming({.method = http::HttpMethod::Get, .url = url}, receive);
    // The receiver's own reasons come before the response, since an abort may also show up as a
    // failed request and would hide the real cause.
    if (body.too_large)
        return core::format_error(kInspirationTooLarge, limits.max_bytes);
    if (body.write_error)
        return core::format_error(kSaveInspirationFailed, *body.write_error);
    if (!response)
        return core::format_error(body.received_any ? kReadInspirationFailed : kDownloadInspirationFailed, response.error().message);
    // Tested after the body has been streamed, so an error page may reach the temporary file but
    // never a final name.
    if (response->status < 200 || response->status > 299)
        return core::format_error(kDownloadInspirationStatus, response->status);

    // Only a taken name moves on, one millisecond later each time: stamp, stamp + 1, up to stamp +
    // 999. Any other placement error ends the loop at once.
    for (int attempt = 0; attempt < kNameStampAttempts; ++attempt) {
        auto const path = folder / inspiration_cache_file_name(payload.suggested_name, stamp + attempt);
        auto const placement = pending->place_if_free(path);
        if (!placement)
            return core::format_error(kSaveInspirationFailed, placement.error().message);
        if (*placement == PendingFile::Placement::Placed)
            return path.string();
    }
    // Reached when all 1000 names were taken; no call failed, so the standard file_exists text
    // supplies the reason.
    return core::format_error(kSaveInspirationFailed, std::make_error_code(std::errc::file_exists).message());
}

} // namespace velmora::api::paths
