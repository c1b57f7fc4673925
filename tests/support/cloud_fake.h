#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "infra/http_client.h"
#include "support/python_fake.h"

namespace velmora::testing {

// The fake cloud service (tests/fakes/cloud/server.py) for one test, with its
// control endpoints. Control failures throw std::runtime_error.
class CloudFake {
public:
    CloudFake();

    // The application's cloud base address: "http://127.0.0.1:<port>/api".
    std::string api_base_url() const { return m_process.url("/api"); }
    // `path` starts with "/".
    std::string url(std::string_view path) const { return m_process.url(path); }

    // Adds scripted replies (see tests/fakes/cloud/control.py).
    void script(nlohmann::json const& spec) const;
    // A fresh access token of the demo user.
    std::string issue_access_token() const;
    // Every request but control requests, oldest first.
    nlohmann::json requests() const;
    // A control request with a JSON body; returns the JSON answer.
    nlohmann::json control(infra::http::HttpMethod method, std::string_view path, nlohmann::json const& body) const;
    // A control request with a raw body.
    void control_raw(infra::http::HttpMethod method, std::string_view path, std::string body, std::string content_type) const;

private:
    PythonFake m_process;
    infra::http::HttpClient m_client;
};

} // namespace velmora::testing
