#include "api/app_release.h"

#include <fmt/format.h>

#include "infra/http_client.h"
#include "infra/json/field_readers.h"
#include "products/app_version.h"

namespace velmora::api::app_release {

namespace json = infra::json;
namespace http = infra::http;
using core::AppResult;
using json::FieldSpec;
using json::Presence;

namespace {

constexpr std::string_view kReleaseCheckPath = "{}/releases/check?platform={}&currentVersion={}";

AppResult<std::optional<AppReleaseInfo>> read_optional_release(json::Value const& value)
{
    if (value.is_null())
        return std::nullopt;
    return TRY(AppReleaseInfo::decode(value));
}

std::unexpected<core::AppError> check_failed(std::string_view detail)
{
    return core::app_error(fmt::format(fmt::runtime(kCheckFailed), detail));
}

} // namespace

AppResult<AppReleaseInfo> AppReleaseInfo::decode(json::Value const& value)
{
    AppReleaseInfo info;
    FieldSpec const fields[] = {
        json::field("id", info.id, json::read_string, Presence::Required),
        json::field("version", info.version, json::read_string, Presence::Required),
        json::field("platform", info.platform, json::read_string, Presence::Required),
        json::field("publishedAt", info.published_at, json::read_i64, Presence::Required),
        json::field("releaseNotesHtml", info.release_notes_html, json::read_string, Presence::Required),
        json::field("enabled", info.enabled, json::read_bool, Presence::Required),
        json::field("forceUpdate", info.force_update, json::read_bool, Presence::Required),
        json::field("downloadUrl", info.download_url, json::read_string, Presence::Required),
        json::field("createdAt", info.created_at, json::read_i64, Presence::Required),
        json::field("updatedAt", info.updated_at, json::read_i64, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "AppReleaseInfo", fields));
    return info;
}

nlohmann::ordered_json AppReleaseInfo::to_json() const
{
    return {
        {"id", id},
        {"version", version},
        {"platform", platform},
        {"publishedAt", published_at},
        {"releaseNotesHtml", release_notes_html},
        {"enabled", enabled},
        {"forceUpdate", force_update},
        {"downloadUrl", download_url},
        {"createdAt", created_at},
        {"updatedAt", updated_at},
    };
}

AppResult<AppReleaseCheck> AppReleaseCheck::decode(json::Value const& value)
{
    AppReleaseCheck check;
    FieldSpec const fields[] = {
        json::field("hasUpdate", check.has_update, json::read_bool, Presence::Required),
        json::field("release", check.release, read_optional_release),
    };
    TRY_VOID(json::decode_object(value, "AppReleaseCheck", fields));
    return check;
}

nlohmann::ordered_json AppReleaseCheck::to_json() const
{
    return {
        {"hasUpdate", has_update},
        {"release", release ? release->to_json() : nlohmann::ordered_json(nullptr)},
    };
}

std::string release_check_url(std::string_view cloud_api_base_url)
{
    auto const end = cloud_api_base_url.find_last_not_of('/');
    auto const base = end == std::string_view::npos ? std::string_view() : cloud_api_base_url.substr(0, end + 1);
    return fmt::format(fmt::runtime(kReleaseCheckPath), base, kReleasePlatform, products::app_version::kCurrentVersion);
}

AppResult<nlohmann::ordered_json> check_app_release(infra::config::AppConfig const& config)
{
    auto const client = TRY(http::cloud_api_client());
    http::HttpRequest request;
    request.url = release_check_url(config.cloud_api_base_url);
    auto const response = client.send(request);
    if (!response)
        return check_failed(response.error().message);
    if (response->status < 200 || response->status > 299)
        return check_failed(fmt::format(fmt::runtime(kStatusRefused), response->status, response->effective_url));

    auto check = json::decode_text(response->body, AppReleaseCheck::decode);
    if (!check)
        return core::app_error(fmt::format(fmt::runtime(kParseFailed), check.error().message));
    return check->to_json();
}

} // namespace velmora::api::app_release
