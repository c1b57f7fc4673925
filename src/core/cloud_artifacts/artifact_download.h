#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/http_client.h"

namespace velmora::core::cloud_artifacts {

inline constexpr std::string_view kTargetCloudArtifacts = "velmora_ai_lib::core::cloud_artifacts";
inline constexpr std::string_view kErrorDownload = "failed to download cloud result: {}";
inline constexpr std::string_view kErrorDownloadStatus = "download failed: {}";
inline constexpr std::string_view kErrorDownloadBody = "failed to read download body: {}";
inline constexpr std::string_view kWarnDownloadRetry = "cloud artifact download attempt {}/{} failed (retry in {}ms): {}";

inline constexpr int kDownloadAttempts = 5;
inline constexpr std::chrono::milliseconds kFirstRetryWait {350};

// GETs `url` unchanged, up to five attempts; a transfer that breaks once body
// bytes have arrived is a body read failure. The wait after attempt n is
// `first_wait` * 2^(n-1). Returns the last attempt's error.
[[nodiscard]] AppResult<std::string> download_cloud_artifact_body(
    infra::http::HttpClient const& client, std::string const& url, std::chrono::milliseconds first_wait = kFirstRetryWait);

} // namespace velmora::core::cloud_artifacts
