/*
 * Builds the release check address from the configured base, the platform constant and the
 * compiled-in version, sends one request to it and decodes the reply. The body passes through
 * AppReleaseCheck before it is written out as JSON again, so a reply lacking a required key
 * becomes an error.
 */
#include "api/app_release.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "infra/http_client.h"
#include "products/app_version.h"

namespace velmora::api::app_release {

namespace json = infra::json;
namespace http = infra::http;
using core::AppResult;

namespace {

constexpr std::string_view kReleaseCheckPath = "{}/releases/check?platform={}&currentVersion={}";

std::unexpected<core::AppError> check_failed(std::string_view detail) { return core::format_error(kCheckFailed, detail); }

} // namespace

std::string release_check_url(std::string_view cloud_api_base_url)
{
    // Finds the last character to keep: "a/b//" gives 2, so the base is "a/b". An empty or
    // all-slash base finds nothing and becomes empty.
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
    // A refused status arrives as a response, not as a send error, so it is turned into one here;
    // 304 is refused, 204 goes on to decoding.
    if (response->status < 200 || response->status > 299)
        return check_failed(fmt::format(fmt::runtime(kStatusRefused), response->status, response->effective_url));

    auto check = json::decode_text(response->body, read_record<AppReleaseCheck>);
    if (!check)
        return core::format_error(kParseFailed, check.error().message);
    return json::write_json(*check);
}

} // namespace velmora::api::app_release
