#include "support/comfyui_fake.h"

#include "support/fake_control.h"

namespace velmora::testing {

namespace http = infra::http;

ComfyUiFake::ComfyUiFake(std::filesystem::path const& base_directory)
    : m_base_directory(base_directory)
    , m_process(std::filesystem::path(VELMORA_TEST_FAKES) / "comfyui" / "main.py",
          {"--listen", "127.0.0.1", "--base-directory", base_directory.string(), "--output-delay-ms", "100", "--exit-with-stdin"})
    , m_client(build_control_client())
{
}

void ComfyUiFake::script(std::string_view path, int status, std::string body, std::string_view content_type) const
{
    control(http::HttpMethod::Post, "/__control/script",
        {{"path", path}, {"status", status}, {"body", std::move(body)}, {"contentType", content_type}});
}

void ComfyUiFake::script_broken_body(std::string_view path, std::string body, std::size_t declared_length) const
{
    control(http::HttpMethod::Post, "/__control/script",
        {{"path", path}, {"status", 200}, {"body", std::move(body)}, {"contentType", "image/png"}, {"declaredLength", declared_length}});
}

nlohmann::json ComfyUiFake::requests() const { return control(http::HttpMethod::Get, "/__control/requests", nullptr); }

nlohmann::json ComfyUiFake::requests_to(std::string_view path) const
{
    auto found = nlohmann::json::array();
    for (auto const& request : requests()) {
        if (request["path"] == path)
            found.push_back(request);
    }
    return found;
}

nlohmann::json ComfyUiFake::last_prompt() const { return control(http::HttpMethod::Get, "/__control/last_prompt", nullptr); }

nlohmann::json ComfyUiFake::control(http::HttpMethod method, std::string_view path, nlohmann::json const& body) const
{
    return send_control(m_client, "comfyui fake control", method, m_process.url(path), body);
}

} // namespace velmora::testing
