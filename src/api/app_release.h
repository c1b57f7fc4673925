#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/config/app_config.h"
#include "infra/json/json_record.h"

// Asks the cloud service whether a newer release is on offer and hands its
// verdict on unchanged.
namespace velmora::api::app_release {

using namespace infra::json::records;

inline constexpr std::string_view kCheckFailed = "failed to check app release: {}";
inline constexpr std::string_view kParseFailed = "failed to parse app release check: {}";
// The client's description of a refused status: the code and the address.
inline constexpr std::string_view kStatusRefused = "HTTP status {} for {}";

// This build's platform as the release service knows it; a Linux build is
// never offered another platform's download.
inline constexpr std::string_view kReleasePlatform = "LINUX_X64";

// Every key required, null refused.
struct AppReleaseInfo {
    std::string id;
    std::string version;
    std::string platform;
    std::int64_t published_at = 0;
    std::string release_notes_html;
    bool enabled = false;
    bool force_update = false;
    std::string download_url;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto kJson = json_record("AppReleaseInfo", RecordLayout::Object,
        json_field("id", &AppReleaseInfo::id, infra::json::read_string, Presence::Required),
        json_field("version", &AppReleaseInfo::version, infra::json::read_string, Presence::Required),
        json_field("platform", &AppReleaseInfo::platform, infra::json::read_string, Presence::Required),
        json_field("publishedAt", &AppReleaseInfo::published_at, infra::json::read_i64, Presence::Required),
        json_field("releaseNotesHtml", &AppReleaseInfo::release_notes_html, infra::json::read_string, Presence::Required),
        json_field("enabled", &AppReleaseInfo::enabled, infra::json::read_bool, Presence::Required),
        json_field("forceUpdate", &AppReleaseInfo::force_update, infra::json::read_bool, Presence::Required),
        json_field("downloadUrl", &AppReleaseInfo::download_url, infra::json::read_string, Presence::Required),
        json_field("createdAt", &AppReleaseInfo::created_at, infra::json::read_i64, Presence::Required),
        json_field("updatedAt", &AppReleaseInfo::updated_at, infra::json::read_i64, Presence::Required));
};

// `hasUpdate` required; `release` absent or null means none.
struct AppReleaseCheck {
    bool has_update = false;
    std::optional<AppReleaseInfo> release;

    static constexpr auto kJson = json_record("AppReleaseCheck", RecordLayout::Object,
        json_field("hasUpdate", &AppReleaseCheck::has_update, infra::json::read_bool, Presence::Required),
        json_field("release", &AppReleaseCheck::release, nullable(read_record<AppReleaseInfo>)));
};

// "{base without trailing slashes}/releases/check" and the query.
std::string release_check_url(std::string_view cloud_api_base_url);

[[nodiscard]] core::AppResult<nlohmann::ordered_json> check_app_release(infra::config::AppConfig const& config);

} // namespace velmora::api::app_release
