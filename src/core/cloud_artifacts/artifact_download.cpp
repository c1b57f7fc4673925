/*
 * Fetches a cloud result into memory, trying again with doubling waits when an attempt fails.
 * Connection errors, broken transfers and error statuses are all retried alike, and the calling
 * thread sleeps between attempts.
 */
#include "core/cloud_artifacts/artifact_download.h"

#include <thread>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/cloud_artifacts/remote_artifacts.h"
#include "infra/app_log.h"
#include "infra/http_status_text.h"

namespace velmora::core::cloud_artifacts {

namespace {

AppResult<std::string> attempt(infra::http::HttpClient const& client, std::string const& url)
{
    std::string body;
    // Tells a request that never delivered anything from one that broke midway; the two get
    // different error texts. The body is local to the attempt, so partial bytes never reach the
    // next one.
    bool body_started = false;
    auto response = client.send_streaming({.method = infra::http::HttpMethod::Get, .url = url}, [&](std::string_view chunk) {
        body_started = true;
        body.append(chunk);
        return infra::http::StreamControl::Continue;
    });
    if (!response)
        return format_error(body_started ? kErrorDownloadBody : kErrorDownload, response.error().message);
    if (infra::http::is_error_status(response->status))
        return format_error(kErrorDownloadStatus, infra::http::status_error_text(response->status, url_without_query(url)));
    return body;
}

} // namespace

AppResult<std::string> download_cloud_artifact_body(
    infra::http::HttpClient const& client, std::string const& url, std::chrono::milliseconds first_wait)
{
    for (int attempt_number = 1;; ++attempt_number) {
        auto body = attempt(client, url);
        // Tested before the wait, so the last failure returns at once.
        if (body || attempt_number == kDownloadAttempts)
            return body;
        // With the default of 350 ms the waits are 350, 700, 1400 and 2800 ms.
        auto const wait = first_wait * (1 << (attempt_number - 1));
        infra::app_log::warn(
            kTargetCloudArtifacts, fmt::runtime(kWarnDownloadRetry), attempt_number, kDownloadAttempts, wait.count(), body.error().message);
        std::this_thread::sleep_for(wait);
    }
}

} // namespace velmora::core::cloud_artifacts
