#include "support/comfyui_fake.h"

#include <stdexcept>

namespace velmora::testing {

namespace http = infra::http;

namespace {

http::HttpClient build_client()
{
    auto client = http::HttpClient::build(http::cloud_api_profile(), "comfyui fake control client: {}");
    if (!client)
        throw std::runtime_error(client.error().message);
    return std::move(*client);
}

} // namespace

ComfyUiFake::ComfyUiFake(std::filesystem::path const& base_directory)
    : m_base_directory(base_directory)
    , m_process(std::filesystem::path(VELMORA_TEST_FAKES) / "comfyui" / "main.py",
                {"--listen", "127.0.0.1", "--base-directory", base_directory.string(), "--output-delay-ms", "100"})
    , m_client(build_client())
{
}

void ComfyUiFake::script(std::string_view path, int status, std::string body, std::string_view content_type) const
{
    control(http::HttpMethod::Post, "/__control/script",
            {{"path", path}, {"status", status}, {"body", std::move(body)}, {"contentType", content_type}});
}

nlohmann::json ComfyUiFake::requests() const
{
    return control(http::HttpMethod::Get, "/__control/requests", nullptr);
}

nlohmann::json ComfyUiFake::requests_to(std::string_view path) const
{
    auto found = nlohmann::json::array();
    for (auto const& request : requests()) {
        if (request["path"] == path)
            found.push_back(request);
    }
    return found;
}

nlohmann::json ComfyUiFake::last_prompt() const
{
    return control(http::HttpMethod::Get, "/__control/last_prompt", nullptr);
}

nlohmann::json ComfyUiFake::control(http::HttpMethod method, std::string_view path, nlohmann::json const& body) const
{
    http::HttpRequest request {.method = method, .url = m_process.url(path)};
    if (!body.is_null()) {
        request.body = body.dump();
        request.headers.push_back({"Content-Type", "application/json"});
    }
    auto response = m_client.send(request);
    if (!response)
        throw std::runtime_error("comfyui fake control: " + response.error().message);
    if (response->status != 200)
        throw std::runtime_error("comfyui fake control: status " + std::to_string(response->status));
    return nlohmann::json::parse(response->body);
}

} // namespace velmora::testing
