#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "infra/http_client.h"

// The control routes of the loopback fakes, shared by their test handles.
namespace velmora::testing {

// A client for control requests; throws std::runtime_error when it cannot be built.
infra::http::HttpClient build_control_client();

// Sends a control request with a JSON body (none for null) and returns the
// JSON answer. Throws std::runtime_error, prefixed with `label`, on a failed
// request or a status other than 200.
nlohmann::json send_control(infra::http::HttpClient const& client, std::string_view label, infra::http::HttpMethod method, std::string url,
    nlohmann::json const& body);

} // namespace velmora::testing
