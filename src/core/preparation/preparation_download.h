#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "products/package_manifest.h"

// Preparation downloads: one at a time across the process, retried, streamed
// into the target's temporary file and renamed into place only when whole.
namespace velmora::core::preparation {

inline constexpr std::string_view kDownloadUrlEmpty = "download source URL is empty";
inline constexpr std::string_view kDownloadUrlPlaceholder = "download source is still a placeholder, please replace it with a real URL: {}";
inline constexpr std::string_view kDownloadUrlNotHttp = "download source must be an absolute http(s) URL, got: {}";
inline constexpr std::string_view kDownloadUrlInvalid = "invalid download URL ({}): {}";
inline constexpr std::string_view kDownloadRequestFailed = "download request failed for {}: {}";
inline constexpr std::string_view kDownloadBodyFailed = "failed to read download body: {}";
inline constexpr std::string_view kDownloadBodyShort = "the body ended after {} of the {} bytes announced";
inline constexpr std::string_view kUrlWithoutHost = "no host";
inline constexpr std::string_view kUrlWithBlank = "blank or control character";
inline constexpr std::string_view kCreateDownloadTarget = "failed to create download target: {}";
inline constexpr std::string_view kWriteDownloadTarget = "failed to write download target: {}";
inline constexpr std::string_view kFinalizeDownloadTarget = "failed to finalize download target: {}";
inline constexpr std::string_view kCreateTargetDir = "failed to create target dir: {}";

inline constexpr int kDownloadAttempts = 3;
inline constexpr std::chrono::milliseconds kDownloadRetryPause {800};

// Called after every read with the bytes of this attempt and the announced
// size; an error ends the attempt (a cancellation ends the download).
using DownloadProgress = std::function<AppResult<void>(std::uint64_t received, std::optional<std::uint64_t> total)>;

struct DownloadOptions {
    int attempts = kDownloadAttempts;
    std::chrono::milliseconds pause = kDownloadRetryPause;
    // A stop request ends a download at once, without further attempts.
    std::stop_token stop {};
};

// Serialises every preparation download of the process.
std::mutex& install_download_lock();

// The trimmed address when it is an absolute http(s) URL.
[[nodiscard]] AppResult<std::string> validate_download_url(std::string_view value);

// The target with ".part" added to its extension ("model.safetensors.part",
// "model.part").
std::filesystem::path temporary_download_path(std::filesystem::path const& target);

// Downloads into `file`, truncated at the start of each attempt; an attempt
// whose body is shorter than announced fails. Holds the download lock
// throughout. A cancellation reported by `progress` is returned at once,
// without further attempts.
[[nodiscard]] AppResult<void> download_to_file(std::string_view source_value, std::filesystem::path const& file,
    DownloadProgress const& progress, DownloadOptions const& options = {});

// Downloads to the target's temporary file and renames it onto the target.
// The temporary file stays behind when the download fails.
[[nodiscard]] AppResult<void> download_and_install(std::string_view source_value, std::filesystem::path const& target,
    DownloadProgress const& progress, DownloadOptions const& options = {});

// Ascending priority, sources without one last, ties in manifest order.
std::vector<products::DownloadSource> in_source_order(std::vector<products::DownloadSource> sources);

} // namespace velmora::core::preparation
