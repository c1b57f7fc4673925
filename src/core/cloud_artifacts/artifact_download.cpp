#include "core/cloud_artifacts/artifact_download.h"

#include <thread>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "infra/http_status_text.h"

namespace velmora::core::cloud_artifacts {

namespace {

AppResult<std::string> attempt(infra::http::HttpClient const& client, std::string const& url)
{
    auto response = client.send({.method = infra::http::HttpMethod::Get, .url = url});
    if (!response)
        return app_error(fmt::format(fmt::runtime(kErrorDownload), response.error().message));
    if (infra::http::is_error_status(response->status))
        return app_error(fmt::format(fmt::runtime(kErrorDownloadStatus), infra::http::status_error_text(response->status, url)));
    return std::move(response->body);
}

} // namespace

AppResult<std::string> download_cloud_artifact_body(
    infra::http::HttpClient const& client, std::string const& url, std::chrono::milliseconds first_wait)
{
    for (int attempt_number = 1;; ++attempt_number) {
        auto body = attempt(client, url);
        if (body || attempt_number == kDownloadAttempts)
            return body;
        auto const wait = first_wait * (1 << (attempt_number - 1));
        infra::app_log::warn(
            kTargetCloudArtifacts, fmt::runtime(kWarnDownloadRetry), attempt_number, kDownloadAttempts, wait.count(), body.error().message);
        std::this_thread::sleep_for(wait);
    }
}

} // namespace velmora::core::cloud_artifacts
