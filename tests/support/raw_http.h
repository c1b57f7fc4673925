#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velmora::testing {

// A TCP connection to 127.0.0.1:<port> for sending bytes no HTTP client would.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(RawConnection const&) = delete;
    RawConnection& operator=(RawConnection const&) = delete;

    // False once the peer has closed or reset the connection.
    bool send(std::string_view bytes);
    // Everything the peer sends until it closes or `wait` passes without a byte.
    std::string receive(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // The first response: its head and the body its Content-Length announces,
    // or its chunks up to the last.
    std::string receive_response(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // True when the peer has closed its side (a read gives end of stream).
    bool closed_by_peer(std::chrono::milliseconds wait = std::chrono::seconds(10));

private:
    int m_socket = -1;
};

// The status code of a raw response ("HTTP/1.1 403 Forbidden" -> 403); 0 if none.
int status_of(std::string_view response);
// The body after the head, its chunks joined when it came chunked.
std::string body_of(std::string_view response);

} // namespace velmora::testing
