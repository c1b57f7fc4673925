#include "shell/headless_shell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/random.h>

#include "infra/app_log.h"
#include "shell/asset_protocol.h"
#include "shell/embedded_assets.h"
#include "shell/ipc_routing.h"

namespace velmora::shell {

namespace app_log = infra::app_log;

namespace {

constexpr std::string_view kTarget = "velmora_ai_lib::shell::headless";
constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kTokenCookie = "velmora_token";
constexpr std::string_view kTokenHeader = "X-Velmora-Token";
constexpr std::string_view kTokenQuery = "token";
constexpr std::string_view kStartUrlLine = "ZELQUOR is serving at {}\n";
constexpr std::string_view kForbidden = "forbidden";
constexpr std::string_view kDialogUnavailable = "the file dialog is not available without a window";
constexpr std::string_view kBindFailed = "failed to listen on {}:{}";
constexpr int kIpcThreads = 32;

// The window-bound shell calls (the file dialog) have no window to use here.
std::string refused_shell_call(std::string_view) { return std::string(kDialogUnavailable); }

std::string random_secret()
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        auto count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count > 0)
            filled += static_cast<std::size_t>(count);
    }
    std::string secret;
    for (unsigned char byte : bytes)
        secret += fmt::format("{:02x}", byte);
    return secret;
}

// Compares without leaking the position of the first difference.
bool constant_time_equals(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

std::optional<std::string> cookie_value(httplib::Request const& request, std::string_view name)
{
    auto header = request.get_header_value("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(';');
        auto pair = rest.substr(0, end);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

HeaderList request_headers(httplib::Request const& request)
{
    HeaderList headers;
    for (auto const& [name, value] : request.headers)
        headers.emplace_back(name, value);
    return headers;
}

void write_response(ShellResponse const& shell_response, httplib::Response& response)
{
    response.status = shell_response.status;
    std::string content_type = "application/octet-stream";
    for (auto const& [name, value] : shell_response.headers) {
        if (name == "Content-Type" || name == "content-type")
            content_type = value;
        else
            response.set_header(name, value);
    }
    response.set_content(shell_response.body, content_type);
}

// A query parameter of the raw target, undecoded (the secret is hex).
std::optional<std::string_view> query_value(std::string_view target, std::string_view name)
{
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = target.substr(question + 1);
    while (!query.empty()) {
        auto end = query.find('&');
        auto pair = query.substr(0, end);
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The raw request path, before the server's own percent-decoding.
std::string_view raw_path(httplib::Request const& request)
{
    std::string_view target = request.target;
    return target.substr(0, target.find('?'));
}

class HeadlessServer {
public:
    HeadlessServer(ShellEnvironment const& environment, ShellServices const& services, std::string secret)
        : m_environment(environment)
        , m_services(services)
        , m_secret(std::move(secret))
    {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(kIpcThreads); };
        // Head and body of an answer leave in separate writes; without this a
        // kept-alive connection waits on the peer's delayed ACK every time.
        m_server.set_tcp_nodelay(true);
        m_server.set_pre_routing_handler([this](httplib::Request const& request, httplib::Response& response) {
            // On loopback, compressing every answer costs more than it saves.
            const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
            return admit(request, response) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
        });
        m_server.Post(R"(/ipc/(.+))", [this](httplib::Request const& request, httplib::Response& response) { ipc(request, response); });
        m_server.Get(R"(/asset/.*)", [](httplib::Request const& request, httplib::Response& response) {
            // Ranges are answered by the asset protocol itself.
            const_cast<httplib::Request&>(request).ranges.clear();
            auto encoded = asset_http_encoded_path(raw_path(request)).value_or("");
            write_response(serve_encoded_asset_path(encoded, request_headers(request)), response);
        });
        m_server.Get(R"(/.*)", [](httplib::Request const& request, httplib::Response& response) {
            const_cast<httplib::Request&>(request).ranges.clear();
            write_response(serve_embedded_asset(request.path), response);
        });
    }

    int bind(std::uint16_t port)
    {
        if (port == 0)
            return m_server.bind_to_any_port(std::string(kLoopbackHost));
        return m_server.bind_to_port(std::string(kLoopbackHost), port) ? port : -1;
    }

    void set_port(int port) { m_port = port; }
    bool listen() { return m_server.listen_after_bind(); }
    void stop() { m_server.stop(); }

private:
    bool admit(httplib::Request const& request, httplib::Response& response)
    {
        auto host = request.get_header_value("Host");
        bool host_ok = host == fmt::format("{}:{}", kLoopbackHost, m_port) || host == fmt::format("localhost:{}", m_port);
        if (!host_ok) {
            response.status = 403;
            response.set_content(std::string(kForbidden), "text/plain");
            return false;
        }
        if (request.method == "GET") {
            if (auto token = query_value(request.target, kTokenQuery); token && constant_time_equals(*token, m_secret)) {
                response.status = 303;
                response.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kTokenCookie, m_secret));
                response.set_header("Location", "/");
                return false;
            }
        }
        auto header_token = request.get_header_value(std::string(kTokenHeader));
        auto cookie_token = cookie_value(request, kTokenCookie).value_or("");
        if (constant_time_equals(header_token, m_secret))
            return true;
        // Browsers send the cookie along from pages on other loopback ports
        // too (same site), so a request that names a foreign origin is refused.
        if (constant_time_equals(cookie_token, m_secret) && !from_foreign_origin(request))
            return true;
        response.status = 403;
        response.set_content(std::string(kForbidden), "text/plain");
        return false;
    }

    bool from_foreign_origin(httplib::Request const& request) const
    {
        if (!request.has_header("Origin"))
            return false;
        auto origin = request.get_header_value("Origin");
        return origin != fmt::format("http://{}:{}", kLoopbackHost, m_port) && origin != fmt::format("http://localhost:{}", m_port);
    }

    void ipc(httplib::Request const& request, httplib::Response& response)
    {
        // This server thread is the IPC delivery thread: it waits for the answer.
        auto answer = std::make_shared<std::promise<ShellResponse>>();
        auto future = answer->get_future();
        route_ipc_call(m_environment.dispatcher, m_services, request.matches[1].str(), request.body, refused_shell_call,
                       [answer](ShellResponse shell_response) { answer->set_value(std::move(shell_response)); });
        write_response(future.get(), response);
    }

    ShellEnvironment const& m_environment;
    ShellServices const& m_services;
    std::string m_secret;
    int m_port = 0;
    httplib::Server m_server;
};

} // namespace

// Write end of the pipe that wakes the stopping thread; async-signal-safe.
int g_stop_pipe_write = -1;

extern "C" void request_stop(int)
{
    char byte = 1;
    [[maybe_unused]] auto ignored = write(g_stop_pipe_write, &byte, 1);
}

int run_headless_shell(ShellEnvironment const& environment, HeadlessOptions const& options, ShellServices const& services)
{
    // SIGINT and SIGTERM may land on any thread (libraries start their own),
    // so the handler only wakes one thread that stops the server.
    int stop_pipe[2];
    if (pipe2(stop_pipe, O_CLOEXEC) != 0)
        return 101;
    g_stop_pipe_write = stop_pipe[1];
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    auto secret = random_secret();
    HeadlessServer server(environment, services, secret);
    int port = server.bind(options.port);
    if (port <= 0) {
        std::fputs(fmt::format(fmt::runtime(kBindFailed), kLoopbackHost, options.port).append("\n").c_str(), stderr);
        return 101;
    }
    server.set_port(port);
    environment.on_built();

    std::thread signal_thread([&server, read_end = stop_pipe[0]] {
        char byte = 0;
        while (read(read_end, &byte, 1) < 0 && errno == EINTR) { }
        server.stop();
    });

    environment.on_setup();
    app_log::info(kTarget, "serving on {}:{}", kLoopbackHost, port);
    // The start URL is the one place the secret is shown; it is never logged.
    auto start_url = fmt::format("http://{}:{}/?{}={}", kLoopbackHost, port, kTokenQuery, secret);
    std::fputs(fmt::format(fmt::runtime(kStartUrlLine), start_url).c_str(), stdout);
    std::fflush(stdout);
    bool clean = server.listen();
    environment.shutdown_once();
    // Wake the stopping thread if the server ended on its own.
    request_stop(0);
    signal_thread.join();
    close(stop_pipe[0]);
    close(stop_pipe[1]);
    return clean ? 0 : 101;
}

} // namespace velmora::shell
