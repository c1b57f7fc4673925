/*
 * Turns calls on the handle into control requests to the Python file server, using send_control
 * for the status check and parsing.
 */
#include "support/file_server_fake.h"

#include "support/fake_control.h"

namespace velmora::testing {

namespace http = infra::http;

FileServerFake::FileServerFake(std::filesystem::path const& root)
    : m_process(std::filesystem::path(VELMORA_TEST_FAKES) / "files" / "main.py", {root.string()})
    , m_client(build_control_client())
{
}

void FileServerFake::script(std::string_view path, Fault const& fault) const
{
    // All five fields are sent each time, defaults included: a Fault with only fail_times set to 2
    // still carries status 503 and zeros for the rest.
    send_control(m_client, "file server control", http::HttpMethod::Post, url("/__control/fault"),
        {{"path", path}, {"failTimes", fault.fail_times}, {"status", fault.status}, {"trickleBytes", fault.trickle_bytes},
            {"trickleDelayMs", fault.trickle_delay_ms}, {"shortBy", fault.short_by}});
}

nlohmann::json FileServerFake::requests() const
{
    return send_control(m_client, "file server control", http::HttpMethod::Get, url("/__control/requests"), nullptr);
}

} // namespace velmora::testing
