#include "support/cloud_fake.h"

#include <stdexcept>

namespace velmora::testing {

namespace http = infra::http;

namespace {

http::HttpClient build_client()
{
    auto client = http::HttpClient::build(http::cloud_api_profile(), "cloud fake control client: {}");
    if (!client)
        throw std::runtime_error(client.error().message);
    return std::move(*client);
}

} // namespace

CloudFake::CloudFake()
    : m_process(std::filesystem::path(VELMORA_TEST_FAKES) / "cloud" / "server.py")
    , m_client(build_client())
{
}

void CloudFake::script(nlohmann::json const& spec) const
{
    control(http::HttpMethod::Post, "/__control/script", spec);
}

nlohmann::json CloudFake::requests() const
{
    return control(http::HttpMethod::Get, "/__control/requests", nullptr);
}

nlohmann::json CloudFake::control(http::HttpMethod method, std::string_view path, nlohmann::json const& body) const
{
    http::HttpRequest request {.method = method, .url = url(path)};
    if (!body.is_null()) {
        request.body = body.dump();
        request.headers.push_back({"Content-Type", "application/json"});
    }
    auto response = m_client.send(request);
    if (!response)
        throw std::runtime_error("cloud fake control: " + response.error().message);
    if (response->status != 200)
        throw std::runtime_error("cloud fake control: status " + std::to_string(response->status) + ": " + response->body);
    return nlohmann::json::parse(response->body);
}

void CloudFake::control_raw(http::HttpMethod method, std::string_view path, std::string body,
                            std::string content_type) const
{
    http::HttpRequest request {.method = method, .url = url(path), .headers = {{"Content-Type", std::move(content_type)}},
                               .body = std::move(body)};
    auto response = m_client.send(request);
    if (!response || response->status != 200)
        throw std::runtime_error("cloud fake control: " + std::string(path) + " failed");
}

} // namespace velmora::testing
