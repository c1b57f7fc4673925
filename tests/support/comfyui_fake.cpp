/*
 * Reaches the fake ComfyUI server in two ways. ComfyUiFake sends control requests over HTTP to
 * script replies and read back what was asked, which needs a running server. The free functions
 * work on files under the base directory instead, so a test can prepare custom nodes before a
 * start and count starts without a handle.
 */
#include "support/comfyui_fake.h"

#include <fstream>
#include <stdexcept>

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

// The reply breaks off only if declared_length exceeds the body's size: a body of 10 bytes
// announced as 100 leaves 90 missing.
void ComfyUiFake::script_broken_body(std::string_view path, std::string body, std::size_t declared_length) const
{
    control(http::HttpMethod::Post, "/__control/script",
        {{"path", path}, {"status", 200}, {"body", std::move(body)}, {"contentType", "image/png"}, {"declaredLength", declared_length}});
}

nlohmann::json ComfyUiFake::requests() const { return control(http::HttpMethod::Get, "/__control/requests", nullptr); }

// Filters a fresh copy of the log, so the order is kept; paths must match exactly, and no match
// gives an empty array, not null.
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

namespace {

void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a failed write to light; left to the destructor, it would go unnoticed.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void write_fake_custom_node(
    std::filesystem::path const& base_directory, std::string_view name, std::vector<std::string> const& classes, bool broken)
{
    std::string source = "NODE_CLASS_MAPPINGS = {\n";
    // Dumping the name as JSON quotes and escapes it for the Python source: Foo becomes "Foo":
    // object.
    for (auto const& name_of_class : classes)
        source += "    " + nlohmann::json(name_of_class).dump() + ": object,\n";
    source += "}\n";
    // The raise stands first, so the import fails before the mapping is defined.
    if (broken)
        source = "raise ImportError(\"fake node dependency missing\")\n" + source;
    write_text(base_directory / "custom_nodes" / name / "__init__.py", source);
}

void write_import_fail_info(std::filesystem::path const& base_directory, int status, nlohmann::json const& body)
{
    write_text(base_directory / "import-fail-info.json", nlohmann::json {{"status", status}, {"body", body}}.dump());
}

std::size_t fake_start_count(std::filesystem::path const& base_directory)
{
    std::ifstream in(base_directory / "fake-starts.log");
    std::size_t count = 0;
    // If the log does not exist, the first getline fails and the count stays 0.
    for (std::string line; std::getline(in, line);)
        count += line.empty() ? 0 : 1;
    return count;
}

} // namespace velmora::testing
