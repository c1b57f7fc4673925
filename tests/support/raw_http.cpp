#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace velmora::testing {

namespace {

// One read that waits at most `wait`: the bytes, empty at end of stream or
// when nothing came, and `open` false when the peer is gone.
std::string read_some(int socket, std::chrono::milliseconds wait, bool& open)
{
    pollfd poll_entry {socket, POLLIN, 0};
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
        ssize_t const count = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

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

std::string RawConnection::receive_response(std::chrono::milliseconds wait)
{
    std::string received;
    bool open = true;
    while (open) {
        auto const head_end = received.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            std::size_t length = 0;
            auto const at = received.find("Content-Length: ");
            if (at != std::string::npos && at < head_end)
                length = std::strtoull(received.c_str() + at + 16, nullptr, 10);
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
    if (!response.starts_with("HTTP/1.") || response.size() < 12)
        return 0;
    return std::atoi(std::string(response.substr(9, 3)).c_str());
}

std::string body_of(std::string_view response)
{
    auto const head_end = response.find("\r\n\r\n");
    return head_end == std::string_view::npos ? std::string() : std::string(response.substr(head_end + 4));
}

} // namespace velmora::testing
