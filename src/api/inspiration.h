#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/db/settings_repository.h"
#include "infra/http_client.h"
#include "infra/json/json_record.h"

// Inspiration media fetched from the gallery into a cache folder of the
// workspace, so that tasks and media tools can use them as local files.
namespace velmora::api::paths {

using namespace infra::json::records;

inline constexpr std::string_view kInspirationCacheFolder = ".cache/inspirations";
inline constexpr std::string_view kInspirationFallbackName = "inspiration";
inline constexpr std::string_view kInspirationDownloadUserAgent = "velmora-ai/1.0 (inspiration-download)";
inline constexpr std::chrono::seconds kInspirationDownloadTimeout {180};
// Far above any gallery item; only keeps a runaway body from filling the disk.
inline constexpr std::uint64_t kInspirationMediaMaxBytes = std::uint64_t {2} << 30;

inline constexpr std::string_view kInspirationUrlInvalid = "灵感媒体地址须为 http 或 https URL。";
inline constexpr std::string_view kCreateInspirationCacheFailed = "创建灵感缓存目录失败: {}";
inline constexpr std::string_view kBuildDownloadClientFailed = "构建下载客户端失败: {}";
inline constexpr std::string_view kDownloadInspirationFailed = "下载灵感媒体失败: {}";
inline constexpr std::string_view kDownloadInspirationStatus = "下载灵感媒体失败（HTTP {}）";
inline constexpr std::string_view kReadInspirationFailed = "读取灵感媒体内容失败: {}";
inline constexpr std::string_view kCreateCacheFolderFailed = "创建缓存目录失败: {}";
inline constexpr std::string_view kSaveInspirationFailed = "保存灵感媒体失败: {}";
inline constexpr std::string_view kInspirationTooLarge = "灵感媒体超过 {} 字节的大小上限。";

struct DownloadInspirationMediaPayload {
    std::string url;
    std::string suggested_name;

    static constexpr auto kJson = json_record("DownloadInspirationMediaPayload", RecordLayout::Object,
        json_field("url", &DownloadInspirationMediaPayload::url, infra::json::read_string, Presence::Required),
        json_field("suggestedName", &DownloadInspirationMediaPayload::suggested_name, infra::json::read_string, Presence::Required));
};

struct AllocateInspirationCacheFilePayload {
    std::string suggested_name;

    static constexpr auto kJson = json_record("AllocateInspirationCacheFilePayload", RecordLayout::Object,
        json_field("suggestedName", &AllocateInspirationCacheFilePayload::suggested_name, infra::json::read_string, Presence::Required));
};

struct DownloadLimits {
    std::uint64_t max_bytes = kInspirationMediaMaxBytes;
};

// "{stem}_{timestamp_ms}{.extension}" for the cleaned suggested name.
std::string inspiration_cache_file_name(std::string_view suggested_name, std::int64_t timestamp_ms);

// `.cache/inspirations` under the workspace folder, created when missing.
[[nodiscard]] core::AppResult<std::filesystem::path> ensure_inspiration_cache_folder(infra::db::SettingsRepository const& settings);

// The cache folder joined with a name stamped with the current time; nothing
// is created at that path.
[[nodiscard]] core::AppResult<std::filesystem::path> resolve_inspiration_cache_path(
    infra::db::SettingsRepository const& settings, std::string_view suggested_name);

// Downloads the address into a new cache file and returns its path. The body
// streams into a temporary file, and the final name is taken only while free:
// a name already used gets the next millisecond's stamp.
[[nodiscard]] core::AppResult<std::string> download_inspiration_media_within(
    infra::db::SettingsRepository const& settings, DownloadInspirationMediaPayload const& payload, DownloadLimits limits);
// The same within the default limits.
[[nodiscard]] core::AppResult<std::string> download_inspiration_media(
    infra::db::SettingsRepository const& settings, DownloadInspirationMediaPayload const& payload);

[[nodiscard]] core::AppResult<std::string> allocate_inspiration_cache_file(
    infra::db::SettingsRepository const& settings, AllocateInspirationCacheFilePayload const& payload);

infra::http::HttpProfile inspiration_download_profile();

} // namespace velmora::api::paths
