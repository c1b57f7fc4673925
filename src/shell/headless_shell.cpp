/*
 * Serves the application's pages, assets and IPC calls over HTTP on the loopback address, for use
 * without a window. Each request gets an Exchange that passes through admission, body collection
 * and an answer. IPC calls may finish on another thread, in which case the connection is suspended
 * and later resumed under the lock of the shared ServerState. The run function creates the secret,
 * starts the server, prints the start URL and waits on a pipe until a signal asks it to stop.
 */
#include "shell/headless_shell.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include "core/base/error_format.h"
#include "core/base/text.h"

#include "infra/app_log.h"
#include "infra/percent_encoding.h"
#include "shell/asset_protocol.h"
#include "shell/embedded_assets.h"
#include "shell/ipc_routing.h"
#include "shell/shell_texts.h"
#include "shell/unadmitted_connections.h"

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
constexpr std::string_view kBadRequest = "bad request";
constexpr std::string_view kNotFound = "not found";
constexpr std::string_view kBodyTooLarge = "request body too large";
constexpr std::string_view kShuttingDown = "the application is shutting down";
constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr std::string_view kFetchSiteHeader = "Sec-Fetch-Site";
constexpr std::string_view kSameOriginSite = "same-origin";
constexpr std::string_view kUserInitiatedSite = "none";
constexpr std::string_view kNoSniff = "nosniff";
constexpr std::string_view kSameOriginResources = "same-origin";

// Suspended connections keep their slot, so IPC calls that wait for an answer count against this
// limit as well.
constexpr unsigned kConnectionLimit = 256;
// Connections not yet admitted hold at most half the slots: the rest stay
// free for the owner's page.
constexpr std::size_t kUnadmittedCapacity = kConnectionLimit / 2;
constexpr unsigned kListenBacklog = 128;
// The library does not count this time while a connection is suspended, so a slow command is not
// cut off by it.
constexpr unsigned kIdleTimeoutSeconds = 15;
// Request line and headers of one connection must fit in this.
constexpr std::size_t kConnectionMemoryBytes = 64 * 1024;
constexpr std::size_t kStreamBlock = 64 * 1024;

// The window-bound shell calls (the file dialog) have no window to use here.
std::string refused_shell_call(std::string_view) { return std::string(kDialogUnavailable); }

// Draws 32 random bytes and writes each as two hex digits, giving 64 characters that need no
// escaping in a URL or a cookie.
std::string random_secret()
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted; the loop asks again for what
    // is still missing.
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
    // The length is no secret, since it is fixed by the format; only the content needs the even
    // timing below.
    if (left.size() != right.size())
        return false;
    unsigned char difference = 0;
    // Every byte is visited and differences are gathered by OR. Leaving at the first mismatch
    // would make the time depend on how much of the text matched.
    for (std::size_t i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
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
        // The '=' must follow the name directly, so "tokens=1" does not match "token". For
        // "/?a=1&token=ff" the second pair yields "ff".
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Works as query_value does, but on pairs split by ';', and gives a view into the header. The
// first cookie of the name wins.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name)
{
    std::string_view rest = header;
    while (!rest.empty()) {
        auto end = rest.find(';');
        auto pair = rest.substr(0, end);
        // Browsers put a space after each ';', which would otherwise become part of the next name.
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool is_decimal(std::string_view text)
{
    // Nineteen digits are at most 9999999999999999999, which fits an unsigned 64-bit number. The
    // later std::stoull on a checked length therefore cannot overflow.
    return !text.empty() && text.size() <= 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_one_of(std::array<std::string, 2> const& texts, std::string_view text) { return text == texts[0] || text == texts[1]; }

ShellResponse text_response(int status, std::string_view text)
{
    return ShellResponse {.status = status, .headers = {{"Content-Type", "text/plain"}}, .body = std::string(text)};
}

// Local files are for the served page alone: no CORS grant, no content
// sniffing, and no load into a page of another origin.
ShellResponse own_page_only(ShellResponse response)
{
    // Existing grants are removed whatever their letter case, because header names ignore it.
    std::erase_if(response.headers, [](auto const& header) { return core::equals_ignoring_ascii_case(header.first, kHeaderAllowOrigin); });
    response.headers.emplace_back(kHeaderContentTypeOptions, kNoSniff);
    response.headers.emplace_back(kHeaderResourcePolicy, kSameOriginResources);
    return response;
}

MHD_Result collect_header(void* list, MHD_ValueKind, char const* key, char const* value)
{
    static_cast<HeaderList*>(list)->emplace_back(key, value ? value : "");
    // MHD_YES continues the iteration; MHD_NO would end it before the remaining headers.
    return MHD_YES;
}

HeaderList request_headers(MHD_Connection* connection)
{
    HeaderList headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &headers);
    return headers;
}

// The request headers admission reads, gathered in one pass without copies:
// views into the connection's own, which last until the request ends. The
// first of each counts, as a lookup would find it; Host and Content-Length
// are also checked for repeats.
struct AdmissionHeaders {
    std::size_t host_count = 0;
    std::string_view host;
    std::size_t length_count = 0;
    std::string_view length;
    // Stays false once any Content-Length is not a plain number or differs from the first one.
    bool lengths_ok = true;
    // Absent and empty are kept apart: a missing Origin is accepted with the cookie, an empty one
    // is not.
    std::optional<std::string_view> token;
    std::optional<std::string_view> cookie;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> fetch_site;
};

// Called by the library once per header. The views it stores point into the connection's memory,
// so they may be used only while the request lasts.
MHD_Result collect_admission_header(void* gathered, MHD_ValueKind, char const* key, char const* value)
{
    auto& headers = *static_cast<AdmissionHeaders*>(gathered);
    std::string_view const name = key;
    std::string_view const text = value ? value : "";
    auto const first = [&](std::optional<std::string_view>& slot) {
        if (!slot)
            slot = text;
    };
    if (core::equals_ignoring_ascii_case(name, "Host")) {
        if (headers.host_count++ == 0)
            headers.host = text;
    } else if (core::equals_ignoring_ascii_case(name, "Content-Length")) {
        if (headers.length_count++ == 0)
            headers.length = text;
        // The comparison is textual: "5" and "5" agree, but "5" and "05" make the request a bad
        // one.
        headers.lengths_ok = headers.lengths_ok && is_decimal(text) && text == headers.length;
    } else if (core::equals_ignoring_ascii_case(name, kTokenHeader)) {
        first(headers.token);
    } else if (core::equals_ignoring_ascii_case(name, "Cookie")) {
        first(headers.cookie);
    } else if (core::equals_ignoring_ascii_case(name, "Origin")) {
        first(headers.origin);
    } else if (core::equals_ignoring_ascii_case(name, kFetchSiteHeader)) {
        first(headers.fetch_site);
    }
    return MHD_YES;
}

ssize_t read_response_body(void* response, std::uint64_t position, char* buffer, std::size_t size)
{
    auto const count = read_body(*static_cast<ShellResponse const*>(response), position, buffer, size);
    // The length was announced beforehand, so an empty read means the data ended too early. An
    // error closes the connection, where a result of 0 would only make the library ask again.
    if (!count || *count == 0)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    return static_cast<ssize_t>(*count);
}

// Runs when the library drops its last reference to the response, which may be long after
// send_response returned.
void free_response_body(void* response) { delete static_cast<ShellResponse*>(response); }

// A streamed body ends where its text does; sent chunked, its length unknown.
ssize_t read_streamed_body(void* response, std::uint64_t position, char* buffer, std::size_t size)
{
    auto const count = read_body(*static_cast<ShellResponse const*>(response), position, buffer, size);
    if (!count)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (*count == 0)
        return MHD_CONTENT_READER_END_OF_STREAM;
    return static_cast<ssize_t>(*count);
}

// File parts are handed to the server as descriptors or read as they are
// sent, and a streamed body is made as it is sent: neither sits in memory whole.
MHD_Response* to_mhd_response(ShellResponse response)
{
    // Taken out first, because the branches below may move the response away while the headers are
    // still needed at the end.
    HeaderList const headers = std::exchange(response.headers, {});
    MHD_Response* built = nullptr;
    if (response.streamed) {
        built = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, kStreamBlock, read_streamed_body, new ShellResponse(std::move(response)), free_response_body);
    } else if (response.parts.empty()) {
        // The body lives in this function's parameter and is gone after the return, so the library
        // has to copy it.
        built = MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
    } else if (auto const* slice = std::get_if<FileSlice>(&response.parts.front()); slice && response.parts.size() == 1) {
        // The library closes the descriptor it is given. A duplicate leaves the slice's own one to
        // its owner, and the close-on-exec flag keeps it out of child processes.
        int const descriptor = ::fcntl(slice->file.descriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor >= 0)
            built = MHD_create_response_from_fd_at_offset64(slice->length, descriptor, slice->offset);
    } else {
        // The length has to be measured before the response is moved into its heap copy. That copy
        // belongs to the library from then on and is deleted by free_response_body.
        auto const length = body_length(response);
        built = MHD_create_response_from_callback(
            length, kStreamBlock, read_response_body, new ShellResponse(std::move(response)), free_response_body);
    }
    if (!built)
        return nullptr;
    bool has_type = false;
    for (auto const& [name, value] : headers) {
        has_type = has_type || core::equals_ignoring_ascii_case(name, kHeaderContentType);
        MHD_add_response_header(built, name.c_str(), value.c_str());
    }
    if (!has_type)
        MHD_add_response_header(built, std::string(kHeaderContentType).c_str(), "application/octet-stream");
    return built;
}

MHD_Result send_response(MHD_Connection* connection, ShellResponse response)
{
    // Read before the response is moved into the conversion.
    auto const status = static_cast<unsigned>(response.status);
    MHD_Response* built = to_mhd_response(std::move(response));
    // MHD_NO makes the library close the connection without an answer.
    if (!built)
        return MHD_NO;
    auto const result = MHD_queue_response(connection, status, built);
    // Drops only this function's reference; a queued response is kept alive by the connection
    // until it is sent.
    MHD_destroy_response(built);
    return result;
}

// Keeps the target as the client sent it: IPC names and asset paths are
// decoded by their own handlers, exactly as in the window.
std::size_t keep_escaped(void*, MHD_Connection*, char* text) { return std::strlen(text); }

// Chosen once in admit and acted on in answer, after the whole body has arrived.
enum class Route { Ipc, Asset, Page, Unknown };

// One request, from its first line to its answer.
struct Exchange {
    // The raw target with its query; the url passed to on_request has the query removed, so the
    // token is looked up here.
    std::string target;
    // Tells the first callback of a request, with headers only, from the later ones that bring the
    // body or ask for the answer.
    bool started = false;
    Route route = Route::Unknown;
    std::string body;
    bool body_too_large = false;
    // A resumed connection enters answer again; this flag keeps the command from running a second
    // time.
    bool dispatched = false;
    // True only while the exchange is in ServerState::suspended. Both change together under the
    // lock, so a connection is resumed exactly once per suspension.
    bool suspended = false;
    MHD_Connection* connection = nullptr;
    // Set by another thread or by stop, and read under the ServerState lock.
    std::optional<ShellResponse> answer;
    // The polling thread while it dispatches the call, and the answer it got
    // there: that answer needs no lock, being its own.
    std::atomic<std::thread::id> dispatching {};
    std::optional<ShellResponse> answered_inline;
};

// What the answers of commands that finish on other threads need to reach
// their connection safely, also while the server stops.
struct ServerState {
    // Guards the two fields below as well as answer and suspended of each Exchange.
    std::mutex lock;
    bool stopped = false;
    // Holds its own references, so stop can reach each waiting exchange.
    std::set<std::shared_ptr<Exchange>> suspended;
};

// Runs the library's daemon and implements the request path as static callbacks that receive the
// server as their data pointer. The environment and services are held by reference and must
// outlive it.
class MicroHttpServer final : public HeadlessServer {
public:
    MicroHttpServer(ShellEnvironment const& environment, ShellServices const& services, HeadlessOptions const& options, std::string secret)
        : m_environment(environment)
        , m_services(services)
        , m_secret(std::move(secret))
        , m_unadmitted(kUnadmittedCapacity, options.admission_deadline)
    {
    }

    // Stopping twice does no harm to an explicit earlier stop: the second call finds no daemon and
    // returns.
    ~MicroHttpServer() override { stop(); }

    int port() const override { return m_port; }

    // The bound port, or 0 when the server could not start.
    int start(std::uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // Binding to the loopback address keeps the port out of reach of other machines.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Suspending a connection is allowed only with MHD_ALLOW_SUSPEND_RESUME, and answer relies
        // on it for commands that finish later.
        unsigned const flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
        // The port argument of 0 has no effect here, because MHD_OPTION_SOCK_ADDR supplies address
        // and port. The option list is variadic, so each option needs its values in the right
        // number and type, and MHD_OPTION_END must close it.
        m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &MicroHttpServer::on_request, this, MHD_OPTION_SOCK_ADDR,
            reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE, kServedPollingThreads, MHD_OPTION_CONNECTION_LIMIT,
            kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            kConnectionMemoryBytes, MHD_OPTION_LISTEN_BACKLOG_SIZE, kListenBacklog, MHD_OPTION_URI_LOG_CALLBACK,
            &MicroHttpServer::on_target, this, MHD_OPTION_UNESCAPE_CALLBACK, keep_escaped, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
            &MicroHttpServer::on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &MicroHttpServer::on_connection, this, MHD_OPTION_END);
        if (!m_daemon)
            return 0;
        // A requested port of 0 lets the system choose a free one, so the actual port is asked for
        // after binding.
        auto const* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
        m_port = info ? info->port : 0;
        m_own_hosts = {fmt::format("{}:{}", kLoopbackHost, m_port), fmt::format("localhost:{}", m_port)};
        m_own_origins = {fmt::format("http://{}", m_own_hosts[0]), fmt::format("http://{}", m_own_hosts[1])};
        return m_port;
    }

    // Answers every waiting call with 503, resumes its connection and then stops the daemon.
    // Connections must not be suspended when the daemon stops, so the resuming has to come first.
    void stop() override
    {
        if (!m_daemon)
            return;
        {
            std::lock_guard guard(m_state->lock);
            // Set under the lock, so a command that finishes from now on drops its answer and does
            // not touch a connection that may be gone.
            m_state->stopped = true;
            for (auto const& exchange : m_state->suspended) {
                exchange->answer = text_response(503, kShuttingDown);
                exchange->suspended = false;
                MHD_resume_connection(exchange->connection);
            }
            m_state->suspended.clear();
        }
        // Outside the lock on purpose: stopping waits for the polling threads, and one of them may
        // be waiting for that lock in answer.
        MHD_stop_daemon(std::exchange(m_daemon, nullptr));
    }

private:
    // Called when the request line is read, before on_request. What it returns becomes the
    // request's context pointer; a shared_ptr on the heap fits that one slot and still lets late
    // answers share the Exchange.
    static void* on_target(void*, char const* target, MHD_Connection*)
    {
        auto* exchange = new std::shared_ptr<Exchange>(std::make_shared<Exchange>());
        (*exchange)->target = target ? target : "";
        return exchange;
    }

    // Frees only the context's reference. A command still running keeps the Exchange alive through
    // its own copy.
    static void on_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode)
    {
        delete static_cast<std::shared_ptr<Exchange>*>(*context);
        *context = nullptr;
    }

    // Runs before the server closes the socket of a connection that ends.
    static void on_connection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
    {
        auto& unadmitted = static_cast<MicroHttpServer*>(self)->m_unadmitted;
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            // Removes the entry while the connection pointer is still valid, whether or not it was
            // ever admitted.
            unadmitted.settled(connection);
            return;
        }
        if (auto const* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            unadmitted.accepted(connection, info->connect_fd);
    }

    // Called several times per request: first with the headers, then once per body chunk, then
    // with no data left to ask for the answer, and again after a resume. Setting the upload size
    // to 0 reports a chunk as consumed.
    static MHD_Result on_request(void* self, MHD_Connection* connection, char const* url, char const* method, char const*,
        char const* upload_data, std::size_t* upload_size, void** context)
    {
        if (!*context)
            return MHD_NO;
        auto exchange = *static_cast<std::shared_ptr<Exchange>*>(*context);
        auto* server = static_cast<MicroHttpServer*>(self);
        if (!exchange->started) {
            exchange->started = true;
            exchange->connection = connection;
            // The headers are in and no body byte has been read: admission
            // is decided here.
            if (auto refusal = server->admit(connection, *exchange, url, method))
                return send_response(connection, std::move(*refusal));
            return MHD_YES;
        }
        if (*upload_size != 0) {
            // Counts what really arrives, which also covers chunked bodies that announce no
            // length. Once over the limit, the text is released and later chunks are dropped until
            // the 413 can be sent.
            if (exchange->body.size() + *upload_size > kMaxIpcBodyBytes) {
                exchange->body_too_large = true;
                exchange->body.clear();
            } else if (!exchange->body_too_large) {
                exchange->body.append(upload_data, *upload_size);
            }
            *upload_size = 0;
            return MHD_YES;
        }
        if (exchange->body_too_large)
            return send_response(connection, text_response(413, kBodyTooLarge));
        return server->answer(connection, exchange, url);
    }

    // Decides from the headers alone. A response means the request ends here, by refusal or by the
    // token redirect; nullopt means it is admitted and its route is set.
    std::optional<ShellResponse> admit(MHD_Connection* connection, Exchange& exchange, std::string_view url, std::string_view method)
    {
        AdmissionHeaders headers;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_admission_header, &headers);
        if (headers.host_count != 1 || !headers.lengths_ok)
            return text_response(400, kBadRequest);
        // A page under another host name that resolves to the loopback address still sends that
        // name in Host, so it stops here.
        if (!is_one_of(m_own_hosts, headers.host))
            return text_response(403, kForbidden);

        if (method == "GET") {
            // The start URL trades its token for a cookie and redirects to "/", which takes the
            // secret out of the address shown. HttpOnly hides the cookie from scripts.
            if (auto token = query_value(exchange.target, kTokenQuery); token && constant_time_equals(*token, m_secret)) {
                m_unadmitted.settled(connection);
                auto redirect = text_response(303, "");
                redirect.headers.emplace_back(
                    "Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kTokenCookie, m_secret));
                redirect.headers.emplace_back("Location", "/");
                return redirect;
            }
        }
        auto const header_token = headers.token.value_or("");
        auto const cookie_token = cookie_value(headers.cookie.value_or(""), kTokenCookie).value_or("");
        // The header alone is enough, without an origin check: a browser sends a custom header to
        // another origin only after a preflight, and a preflight carries no token and is refused.
        bool admitted = constant_time_equals(header_token, m_secret);
        // Browsers send the cookie along from pages on other loopback ports
        // too (same site), so a request that names a foreign origin is
        // refused, and so is one a browser marks as coming from another
        // origin: loads by <img>, <script> or <video> name no origin.
        if (!admitted && constant_time_equals(cookie_token, m_secret)) {
            auto const origin = headers.origin;
            auto const site = headers.fetch_site;
            // Missing headers pass, since not every client or request sends them. A site value of
            // "none" marks a load the user started, such as a typed address; "same-site" and
            // "cross-site" are refused.
            admitted = (!origin || is_one_of(m_own_origins, *origin)) && (!site || *site == kSameOriginSite || *site == kUserInitiatedSite);
        }
        if (!admitted)
            return text_response(403, kForbidden);
        // From here on the connection no longer counts as unadmitted, so it gives its place there
        // back.
        m_unadmitted.settled(connection);

        // The size check demands a command after the prefix: a POST to "/ipc/" alone ends in 404.
        // A GET below the prefix is treated as a page path.
        if (method == "POST" && url.starts_with(kIpcPrefix) && url.size() > kIpcPrefix.size())
            exchange.route = Route::Ipc;
        else if ((method == "GET" || method == "HEAD") && url.starts_with(kAssetHttpPrefix))
            exchange.route = Route::Asset;
        else if (method == "GET" || method == "HEAD")
            exchange.route = Route::Page;
        else
            return text_response(404, kNotFound);
        // Only an announced length can be judged this early; the count check also keeps
        // std::stoull from an empty text, on which it throws.
        if (exchange.route == Route::Ipc && headers.length_count > 0 && std::stoull(std::string(headers.length)) > kMaxIpcBodyBytes)
            return text_response(413, kBodyTooLarge);
        return std::nullopt;
    }

    // Sends files at once, but an IPC call may leave without an answer. Then the connection is
    // suspended, and the library calls on_request again after the resume, which leads back here to
    // send the stored answer.
    MHD_Result answer(MHD_Connection* connection, std::shared_ptr<Exchange> const& exchange, std::string_view url)
    {
        switch (exchange->route) {
        case Route::Asset:
            return send_response(connection,
                own_page_only(serve_encoded_asset_path(asset_http_encoded_path(url).value_or(""), request_headers(connection))));
        case Route::Page: return send_response(connection, serve_embedded_asset(infra::percent_decode(url).value_or(std::string(url))));
        case Route::Unknown: return send_response(connection, text_response(404, kNotFound));
        case Route::Ipc: break;
        }
        if (!exchange->dispatched) {
            exchange->dispatched = true;
            dispatch(exchange, url.substr(kIpcPrefix.size()));
            // An answer given during dispatch on this thread is sent directly, with neither lock
            // nor suspension.
            if (exchange->answered_inline)
                return send_response(connection, *std::exchange(exchange->answered_inline, std::nullopt));
        }
        // The lock covers both the check and the suspension. If a command finishes just before it,
        // the answer is found here; if just after, the command sees suspended and resumes the
        // connection. Without it an answer could slip between the two and the request would wait
        // on.
        std::unique_lock guard(m_state->lock);
        if (exchange->answer)
            return send_response(connection, *std::exchange(exchange->answer, std::nullopt));
        // Looked at after the answer, so a call that stop has already answered with 503 still gets
        // that response out.
        if (m_state->stopped)
            return MHD_NO;
        exchange->suspended = true;
        m_state->suspended.insert(exchange);
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    // Runs the call; its answer may come on this thread or later on another.
    void dispatch(std::shared_ptr<Exchange> const& exchange, std::string_view encoded_command)
    {
        // Captures the state and the exchange by shared_ptr and not the server, so a late answer
        // finds valid memory even after the server is destroyed.
        auto deliver = [state = m_state, exchange](ShellResponse response) {
            // Only the dispatching thread can find its own id here, so relaxed order is enough:
            // another thread sees some other value and takes the locked path.
            if (exchange->dispatching.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
                exchange->answered_inline = std::move(response);
                return;
            }
            std::lock_guard guard(state->lock);
            if (state->stopped)
                return;
            exchange->answer = std::move(response);
            if (exchange->suspended) {
                exchange->suspended = false;
                // Removed before the resume, so stop cannot resume the same connection again.
                state->suspended.erase(exchange);
                MHD_resume_connection(exchange->connection);
            }
        };
        exchange->dispatching.store(std::this_thread::get_id(), std::memory_order_relaxed);
        route_ipc_call(m_environment.dispatcher, m_services, encoded_command, exchange->body, refused_shell_call, std::move(deliver));
        // Cleared as soon as the call returns. An answer that this same thread delivers later must
        // go through the lock, because by then nobody looks at answered_inline.
        exchange->dispatching.store(std::thread::id {}, std::memory_order_relaxed);
    }

    ShellEnvironment const& m_environment;
    ShellServices const& m_services;
    std::string m_secret;
    int m_port = 0;
    // The Host values and origins of this server, set once it listens.
    std::array<std::string, 2> m_own_hosts;
    std::array<std::string, 2> m_own_origins;
    UnadmittedConnections m_unadmitted;
    MHD_Daemon* m_daemon = nullptr;
    // Shared with the answer callbacks, which may outlive the server.
    std::shared_ptr<ServerState> m_state = std::make_shared<ServerState>();
};

} // namespace

// A failed start gives an error that names the requested port; the half-made server is destroyed
// on return.
core::AppResult<std::unique_ptr<HeadlessServer>> HeadlessServer::start(
    ShellEnvironment const& environment, ShellServices const& services, HeadlessOptions const& options, std::string secret)
{
    auto server = std::make_unique<MicroHttpServer>(environment, services, options, std::move(secret));
    if (server->start(options.port) <= 0)
        return core::format_error(kBindFailed, kLoopbackHost, options.port);
    return server;
}

// Write end of the pipe that wakes the stopping thread; async-signal-safe.
int g_stop_pipe_write = -1;

// Only write is called, as a signal handler may use few functions. The byte's value does not
// matter, its arrival does.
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
        return kExitFatal;
    // Set before the handlers are installed, since a signal may arrive right after sigaction.
    g_stop_pipe_write = stop_pipe[1];
    struct sigaction action { };
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    auto secret = random_secret();
    auto server = HeadlessServer::start(environment, services, options, secret);
    if (!server) {
        std::fputs((server.error().message + "\n").c_str(), stderr);
        return kExitFatal;
    }
    int const port = (*server)->port();
    // The callbacks run once the server listens, so a failed bind ends the program without them.
    environment.on_built();
    environment.on_setup();
    app_log::info(kTarget, "serving on {}:{}", kLoopbackHost, port);
    // The start URL is the one place the secret is shown; it is never logged.
    auto start_url = fmt::format("http://{}:{}/?{}={}", kLoopbackHost, port, kTokenQuery, secret);
    std::fputs(fmt::format(fmt::runtime(kStartUrlLine), start_url).c_str(), stdout);
    // With stdout on a pipe the line would stay in the buffer, and whoever waits for the URL would
    // not see it.
    std::fflush(stdout);

    char byte = 0;
    // Blocks until a stop is asked for. A signal handled on this very thread interrupts the read,
    // but its byte is already in the pipe and the next round takes it.
    while (read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) { }
    (*server)->stop();
    // Runs after the server has stopped, so no new request reaches the application while it shuts
    // down.
    environment.shutdown_once();
    close(stop_pipe[0]);
    close(stop_pipe[1]);
    return 0;
}

} // namespace velmora::shell
