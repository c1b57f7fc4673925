#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>

#include "infra/http_client.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// What happens to the app's standard output once the start URL is read.
enum class ConsoleReading { Drained, LeftUnread };

// A copy of the application outside the development tree, run with --serve
// under its own XDG_DATA_HOME; stopped with SIGTERM when the object goes away.
// Its standard output is read on a thread after start-up, so the app never
// waits on a full pipe; LeftUnread is for tests of exactly that.
class ServedApp {
public:
    explicit ServedApp(std::map<std::string, std::string> extra_environment = {}, ConsoleReading reading = ConsoleReading::Drained);
    // Runs `installed_binary` where it is: a copy already outside the development tree.
    ServedApp(std::filesystem::path const& installed_binary, std::map<std::string, std::string> extra_environment = {});
    ~ServedApp();
    ServedApp(ServedApp const&) = delete;
    ServedApp& operator=(ServedApp const&) = delete;

    // "http://127.0.0.1:<port>"
    std::string const& base_url() const { return m_base_url; }
    std::string const& start_url() const { return m_start_url; }
    std::string const& secret() const { return m_secret; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::filesystem::path root() const { return m_temp / "xdg/com.velmora.ai"; }
    std::filesystem::path const& home() const { return m_temp.path(); }

    // Posts a command with the secret; status 0 when nothing answered.
    infra::http::HttpResponse call(std::string_view command, std::string body) const;

    // Sends SIGTERM and returns the exit status; kills the app (137) when it
    // has not exited within a minute.
    int stop();

private:
    void launch(std::filesystem::path const& binary, std::map<std::string, std::string> const& extra_environment, ConsoleReading reading);
    void drain_console();

    TempDir m_temp;
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::atomic<bool> m_stopping = false;
    std::thread m_console_reader;
    int m_exit_status = -1;
    std::string m_base_url;
    std::string m_start_url;
    std::string m_secret;
    int m_port = 0;
};

} // namespace velmora::testing
