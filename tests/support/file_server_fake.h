/*
 * Declares a handle that owns both the file server and the client for its control requests. Tests
 * fetch files through url, script faults for single paths and read back which paths were asked
 * for.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "infra/http_client.h"
#include "support/python_fake.h"

namespace velmora::testing {

// The loopback file server (tests/fakes/files/main.py) over `root`.
class FileServerFake {
public:
    explicit FileServerFake(std::filesystem::path const& root);

    std::string url(std::string_view path) const { return m_process.url(path); }

    struct Fault {
        int fail_times = 0;
        int status = 503;
        std::size_t trickle_bytes = 0;
        int trickle_delay_ms = 0;
        std::size_t short_by = 0;
    };
    void script(std::string_view path, Fault const& fault) const;
    // The paths asked for, oldest first.
    nlohmann::json requests() const;

private:
    // Declared before the client, so it is built first and destroyed last.
    PythonFake m_process;
    infra::http::HttpClient m_client;
};

} // namespace velmora::testing
