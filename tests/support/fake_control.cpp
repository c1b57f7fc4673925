/*
 * Carries the control exchange for the fakes: JSON goes out, the status is checked and JSON comes
 * back. Build, transport and status failures become std::runtime_error, but an answer that is not
 * JSON throws the parser's own exception.
 */
#include "support/fake_control.h"

#include <stdexcept>

namespace velmora::testing {

namespace http = infra::http;

http::HttpClient build_control_client()
{
    auto client = http::HttpClient::build(http::cloud_api_profile(), "fake control client: {}");
    if (!client)
        throw std::runtime_error(client.error().message);
    return std::move(*client);
}

nlohmann::json send_control(
    http::HttpClient const& client, std::string_view label, http::HttpMethod method, std::string url, nlohmann::json const& body)
{
    http::HttpRequest request {.method = method, .url = std::move(url)};
    // Null sends neither body nor Content-Type, whereas an empty object is still sent as {}.
    if (!body.is_null()) {
        request.body = body.dump();
        request.headers.push_back({"Content-Type", "application/json"});
    }
    auto response = client.send(request);
    if (!response)
        throw std::runtime_error(std::string(label) + ": " + response.error().message);
    if (response->status != 200)
        throw std::runtime_error(std::string(label) + ": status " + std::to_string(response->status) + ": " + response->body);
    return nlohmann::json::parse(response->body);
}

} // namespace velmora::testing
