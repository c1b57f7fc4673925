/*
 * Speaks HTTP to a local server at the level of bytes, so tests can send malformed or partial
 * requests and see exactly what comes back. Reading ends on silence, on a closed connection or on
 * a complete response, depending on the method. The free functions then take the status and the
 * decoded body out of the received text.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velmora::testing {

namespace {

// One read that waits at most `wait`: the bytes, empty at end of stream or
// when nothing came, and `open` false when the peer is gone.
std::string read_some(int socket, std::chrono::milliseconds wait, bool& open)
{
    pollfd poll_entry {socket, POLLIN, 0};
    // A time-out leaves `open` untouched, which is how callers tell silence from a closed
    // connection: both return no bytes.
    if (::poll(&poll_entry, 1, static_cast<int>(wait.count())) <= 0)
        return {};
    char buffer[65536];
    ssize_t const count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count <= 0) {
        open = false;
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(count));
}

bool is_chunked(std::string_view head)
{
    for (auto const* spelling : {"Transfer-Encoding: chunked", "transfer-encoding: chunked"}) {
        if (head.find(spelling) != std::string_view::npos)
            return true;
    }
    return false;
}

// The data of a chunked body and where it ended; none while incomplete.
std::optional<std::pair<std::string, std::size_t>> dechunk(std::string_view body)
{
    // For "5\r\nhello\r\n0\r\n\r\n" the data starts at 3 and the next size line at 10; the zero
    // chunk's line ends at 13, and with the last line break the body ends at 15.
    std::string data;
    std::size_t at = 0;
    while (true) {
        auto const line_end = body.find("\r\n", at);
        if (line_end == std::string_view::npos)
            return std::nullopt;
        // Parsing stops at the first character that is no hex digit, so a chunk extension after
        // the size is ignored.
        auto const size = std::strtoull(std::string(body.substr(at, line_end - at)).c_str(), nullptr, 16);
        at = line_end + 2;
        if (size == 0) {
            // No trailers are sent: the last chunk ends with one more line break.
            if (body.size() < at + 2)
                return std::nullopt;
            return std::pair {std::move(data), at + 2};
        }
        // The chunk counts only with its closing line break present; until then the caller has to
        // read more.
        if (body.size() < at + size + 2)
            return std::nullopt;
        data.append(body.substr(at, size));
        at += size + 2;
    }
}

} // namespace

RawConnection::RawConnection(int port)
    : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the served app");
}

RawConnection::~RawConnection() { ::close(m_socket); }

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end
        // the test process. The kernel may take just part of the bytes, hence the loop.
        ssize_t const count = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The wait applies to each read, not to the whole, so a peer that keeps sending prolongs the call.
std::string RawConnection::receive(std::chrono::milliseconds wait)
{
    std::string received;
    bool open = true;
    while (open) {
        auto const part = read_some(m_socket, wait, open);
        if (part.empty() && open)
            break;
        received += part;
    }
    return received;
}

// Returns as soon as one response is complete, without waiting for silence or a close. If either
// comes first, the result is whatever arrived, possibly a partial response.
std::string RawConnection::receive_response(std::chrono::milliseconds wait)
{
    std::string received;
    bool open = true;
    while (open) {
        // The whole text is examined again after each read, because the head or a chunk may be
        // split at any byte.
        auto const head_end = received.find("\r\n\r\n");
        if (head_end != std::string::npos && is_chunked(std::string_view(received).substr(0, head_end))) {
            if (auto const body = dechunk(std::string_view(received).substr(head_end + 4)))
                return received.substr(0, head_end + 4 + body->second);
        } else if (head_end != std::string::npos) {
            // Without a Content-Length the response is taken to end with its head. A match beyond
            // the head is body text and does not count; 16 is the length of the header name with
            // its colon and space.
            std::size_t length = 0;
            auto const at = received.find("Content-Length: ");
            if (at != std::string::npos && at < head_end)
                length = std::strtoull(received.c_str() + at + 16, nullptr, 10);
            // Bytes beyond the response are cut off and not kept for the next call.
            if (received.size() >= head_end + 4 + length)
                return received.substr(0, head_end + 4 + length);
        }
        auto const part = read_some(m_socket, wait, open);
        if (part.empty() && open)
            break;
        received += part;
    }
    return received;
}

// Data that arrives meanwhile is discarded. The short reads let the deadline be checked about
// every 100 ms, so the call may overrun it by that much.
bool RawConnection::closed_by_peer(std::chrono::milliseconds wait)
{
    bool open = true;
    auto const deadline = std::chrono::steady_clock::now() + wait;
    while (open && std::chrono::steady_clock::now() < deadline)
        read_some(m_socket, std::chrono::milliseconds(100), open);
    return !open;
}

int status_of(std::string_view response)
{
    // In "HTTP/1.1 404" the code fills positions 9 to 11, so a shorter text has no full status and
    // gives 0.
    if (!response.starts_with("HTTP/1.") || response.size() < 12)
        return 0;
    return std::atoi(std::string(response.substr(9, 3)).c_str());
}

// A chunked body cut short gives an empty string, while any other body is returned as far as it
// came.
std::string body_of(std::string_view response)
{
    auto const head_end = response.find("\r\n\r\n");
    if (head_end == std::string_view::npos)
        return std::string();
    auto const body = response.substr(head_end + 4);
    if (!is_chunked(response.substr(0, head_end)))
        return std::string(body);
    auto decoded = dechunk(body);
    return decoded ? std::move(decoded->first) : std::string();
}

} // namespace velmora::testing
