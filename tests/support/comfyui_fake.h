#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/http_client.h"
#include "support/python_fake.h"

namespace velmora::testing {

// The fake ComfyUI server (tests/fakes/comfyui/main.py) over `base_directory`,
// which holds its input/, output/ and temp/ folders. Control failures throw
// std::runtime_error.
class ComfyUiFake {
public:
    explicit ComfyUiFake(std::filesystem::path const& base_directory);

    std::string const& base_url() const { return m_process.base_url(); }
    std::filesystem::path const& base_directory() const { return m_base_directory; }

    // The next request to `path` gets this reply instead of the route's own.
    void script(std::string_view path, int status, std::string body, std::string_view content_type = "application/json") const;
    // The next request to `path` gets a 200 whose body breaks off after `body`
    // although `declared_length` bytes were announced.
    void script_broken_body(std::string_view path, std::string body, std::size_t declared_length) const;
    // Every request but control requests, oldest first.
    nlohmann::json requests() const;
    nlohmann::json requests_to(std::string_view path) const;
    // The last graph posted to /prompt.
    nlohmann::json last_prompt() const;

private:
    nlohmann::json control(infra::http::HttpMethod method, std::string_view path, nlohmann::json const& body) const;

    std::filesystem::path m_base_directory;
    PythonFake m_process;
    infra::http::HttpClient m_client;
};

// A custom node the fake imports at its next start: custom_nodes/<name>/
// __init__.py declaring `classes`, or raising at import when `broken`.
void write_fake_custom_node(
    std::filesystem::path const& base_directory, std::string_view name, std::vector<std::string> const& classes, bool broken = false);

// The fake's reply to the import-failure query from now on.
void write_import_fail_info(std::filesystem::path const& base_directory, int status, nlohmann::json const& body);

// How often a fake over `base_directory` has started.
std::size_t fake_start_count(std::filesystem::path const& base_directory);

} // namespace velmora::testing
