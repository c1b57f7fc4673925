/*
 * Gives tests a handle on the Python cloud server. Scripting, token issue and the request log all
 * pass through control, which completes the address and leaves the status check and JSON parsing
 * to send_control. Raw control requests go round that path, so their body and content type reach
 * the server exactly as the caller gave them.
 */
#include "support/cloud_fake.h"

#include "support/fake_control.h"

#include <stdexcept>

namespace velmora::testing {

namespace http = infra::http;

CloudFake::CloudFake()
    : m_process(std::filesystem::path(VELMORA_TEST_FAKES) / "cloud" / "server.py")
    , m_client(build_control_client())
{
}

void CloudFake::script(nlohmann::json const& spec) const { control(http::HttpMethod::Post, "/__control/script", spec); }

std::string CloudFake::issue_access_token() const
{
    return control(http::HttpMethod::Post, "/__control/tokens", nlohmann::json::object()).at("accessToken").get<std::string>();
}

nlohmann::json CloudFake::requests() const { return control(http::HttpMethod::Get, "/__control/requests", nullptr); }

nlohmann::json CloudFake::control(http::HttpMethod method, std::string_view path, nlohmann::json const& body) const
{
    return send_control(m_client, "cloud fake control", method, url(path), body);
}

void CloudFake::control_raw(http::HttpMethod method, std::string_view path, std::string body, std::string content_type) const
{
    http::HttpRequest request {
        .method = method, .url = url(path), .headers = {{"Content-Type", std::move(content_type)}}, .body = std::move(body)};
    // The answer's body is dropped; a transport failure and any status but 200 end in the same
    // exception.
    auto response = m_client.send(request);
    if (!response || response->status != 200)
        throw std::runtime_error("cloud fake control: " + std::string(path) + " failed");
}

} // namespace velmora::testing
