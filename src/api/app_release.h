#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "infra/config/app_config.h"
#include "infra/json/strict_json.h"

// Asks the cloud service whether a newer release is on offer and hands its
// verdict on unchanged.
namespace velmora::api::app_release {

inline constexpr std::string_view kCheckFailed = "failed to check app release: {}";
inline constexpr std::string_view kParseFailed = "failed to parse app release check: {}";
// The client's description of a refused status: the code and the address.
inline constexpr std::string_view kStatusRefused = "HTTP status {} for {}";

// This build's platform as the release service knows it; a Linux build is
// never offered another platform's download.
inline constexpr std::string_view kReleasePlatform = "LINUX_X64";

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

    // Every key required, null refused.
    [[nodiscard]] static core::AppResult<AppReleaseInfo> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
};

struct AppReleaseCheck {
    bool has_update = false;
    std::optional<AppReleaseInfo> release;

    // `hasUpdate` required; `release` absent or null means none.
    [[nodiscard]] static core::AppResult<AppReleaseCheck> decode(infra::json::Value const& value);
    nlohmann::ordered_json to_json() const;
};

// "{base without trailing slashes}/releases/check" and the query.
std::string release_check_url(std::string_view cloud_api_base_url);

[[nodiscard]] core::AppResult<nlohmann::ordered_json> check_app_release(infra::config::AppConfig const& config);

} // namespace velmora::api::app_release
