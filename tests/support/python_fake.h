#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velmora::testing {

// A fake server run as `python3 -u <script> <args...>` for the lifetime of the
// object. The script prints its loopback port on its first stdout line and
// writes nothing further there (logs go to stderr); its stdin closes when the
// object goes away or the test process dies, which a script may use to exit.
// Throws std::runtime_error when the fake does not start.
class PythonFake {
public:
    explicit PythonFake(std::filesystem::path const& script, std::vector<std::string> const& args = {});
    ~PythonFake();
    PythonFake(PythonFake const&) = delete;
    PythonFake& operator=(PythonFake const&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string const& base_url() const { return m_base_url; }
    // `path` starts with "/".
    std::string url(std::string_view path) const { return m_base_url + std::string(path); }

private:
    void stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::uint16_t m_port = 0;
    std::string m_base_url;
};

} // namespace velmora::testing
