#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "shell/shell_calls.h"
#include "shell/shell_environment.h"

namespace velmora::shell {

// The largest IPC body the server reads; a larger one is answered 413 before
// any of it is read when its length is declared. Fits a canvas exported as
// base64 or a file passed as a list of byte values.
inline constexpr std::size_t kMaxIpcBodyBytes = 128u << 20;

// The served host's polling threads. Connections wait in epoll, not in
// threads: a slow or idle client costs a small buffer until its idle
// time-out, never a worker. Short reads are answered on these threads, so
// there are enough for a browser's six connections to the page each to find
// one free.
inline constexpr unsigned kServedPollingThreads = 8;

struct HeadlessOptions {
    // 0 picks an ephemeral port.
    std::uint16_t port = 0;
    // A connection that has sent no request carrying the secret this long
    // after its accept is closed, however slowly it keeps sending.
    std::chrono::milliseconds admission_deadline = std::chrono::seconds(10);
};

// The HTTP server of the served host on 127.0.0.1, admitting the requests
// that carry `secret`; serves until stopped or destroyed.
class HeadlessServer {
public:
    // Fails when the port cannot be bound.
    static core::AppResult<std::unique_ptr<HeadlessServer>> start(
        ShellEnvironment const& environment, ShellServices const& services, HeadlessOptions const& options, std::string secret);

    virtual ~HeadlessServer() = default;

    virtual int port() const = 0;
    // Answers every command still waiting with 503, then closes the server.
    virtual void stop() = 0;
};

// Serves the UI, the asset protocol and IPC on 127.0.0.1 until SIGINT or
// SIGTERM; prints the start URL carrying the per-launch secret.
int run_headless_shell(ShellEnvironment const& environment, HeadlessOptions const& options, ShellServices const& services = {});

} // namespace velmora::shell
