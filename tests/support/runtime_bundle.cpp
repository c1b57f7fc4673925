#include "support/runtime_bundle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "infra/child_process.h"
#include "infra/config/app_paths.h"
#include "infra/http_client.h"
#include "support/temp_dir.h"

namespace velmora::testing {

namespace fs = std::filesystem;

FakeRuntimeBundle build_fake_runtime_bundle(fs::path const& folder, std::optional<std::string> wrapper)
{
    // The script path is joined by literal concatenation, so VELMORA_TEST_FAKES must be a string
    // literal. The folder and the 7zz path are positional; the wrapper follows as an option with
    // its value.
    std::vector<std::string> arguments {VELMORA_TEST_FAKES "/runtime/make_bundle.py", folder.string(), seven_zip_tool().string()};
    if (wrapper) {
        arguments.emplace_back("--wrapper");
        arguments.push_back(*wrapper);
    }
    auto run = infra::child_process::run({VELMORA_PYTHON3, std::move(arguments)});
    // An empty `run` carries its own error, while a script that ran and failed is explained by its
    // standard error.
    if (!run || !run->succeeded())
        throw std::runtime_error("make_bundle.py failed: " + (run ? run->standard_error : run.error().message));
    return {folder};
}

FakeRuntimeBundle const& shared_fake_runtime_bundle()
{
    // The folder is constructed before the bundle and so outlives it. If the build throws,
    // `bundle` stays uninitialised and the next call tries again in the same folder.
    static TempDir const folder;
    static FakeRuntimeBundle const bundle = build_fake_runtime_bundle(folder / "fake");
    return bundle;
}

fs::path seven_zip_tool() { return infra::config::current_executable_path()->parent_path() / "7zz"; }

infra::config::AppConfig runtime_test_config(fs::path const& root, std::uint16_t port)
{
    auto config = infra::config::AppConfig::defaults();
    config.runtime.runtime_root = (root / "runtime").string();
    config.runtime.data_root = (root / "data").string();
    config.runtime.comfyui_port = port;
    // The base URL is a field of its own, so it is derived again from the new port; otherwise it
    // would keep the default's value.
    config.comfyui_base_url = infra::config::resolve_comfyui_base_url(config.runtime.comfyui_host, port);
    return config;
}

infra::config::AppConfig managed_bundle_config(fs::path const& root, FakeRuntimeBundle const& bundle)
{
    // free_tcp_port has closed its socket by the time it returns, which leaves the port open for
    // the runtime to bind.
    auto config = runtime_test_config(root, free_tcp_port());
    auto& runtime = config.runtime;
    runtime.bundle_source = bundle.tree().string();
    runtime.healthcheck_interval_ms = 100;
    runtime.startup_timeout_ms = 20000;
    runtime.startup_retry_attempts = 1;
    runtime.startup_retry_backoff_ms = 100;
    runtime.restart_cooldown_ms = 0;
    return config;
}

namespace {

// A socket bound to 127.0.0.1:<port> (0: any free port), or -1.
int bind_loopback(std::uint16_t port)
{
    // Close-on-exec stops a child started meanwhile on another thread from inheriting the socket
    // and keeping the port bound.
    int const socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_fd);
        return -1;
    }
    return socket_fd;
}

} // namespace

std::uint16_t free_tcp_port()
{
    // Port 0 lets the kernel choose; getsockname then reads the choice back.
    int const socket_fd = bind_loopback(0);
    if (socket_fd < 0)
        throw std::runtime_error("bind failed");
    sockaddr_in address {};
    socklen_t length = sizeof address;
    bool const named = ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket_fd);
    // Tested after the close, so the descriptor is released on both paths.
    if (!named)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

bool tcp_port_is_free(std::uint16_t port)
{
    // No SO_REUSEADDR is set, so on Linux a port with connections still in TIME_WAIT also counts
    // as taken.
    int const socket_fd = bind_loopback(port);
    if (socket_fd < 0)
        return false;
    ::close(socket_fd);
    return true;
}

std::vector<nlohmann::json> read_json_lines(fs::path const& path)
{
    std::vector<nlohmann::json> values;
    std::ifstream input(path);
    std::string line;
    while (std::getline(input, line)) {
        // Parsing an empty string would throw, so blank lines are skipped; other text that is not
        // JSON still throws.
        if (!line.empty())
            values.push_back(nlohmann::json::parse(line));
    }
    return values;
}

bool wait_until(std::function<bool()> const& condition, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so even a zero timeout evaluates it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool comfyui_answers(std::string const& base_url)
{
    // One client is built on the first call and reused by later polls.
    static auto const client = infra::http::runtime_health_client();
    if (!client)
        return false;
    auto response = client->send({infra::http::HttpMethod::Get, base_url + "/system_stats"});
    return response && response->status == 200;
}

fs::path managed_env_dir(infra::config::AppConfig const& config)
{
    // Drops the last two components: a path ending in env/bin/python would give env.
    return config.runtime.default_python_path().parent_path().parent_path();
}

} // namespace velmora::testing
