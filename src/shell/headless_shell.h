#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/shell_calls.h"
#include "shell/shell_environment.h"

namespace velmora::shell {

// The largest IPC body the server reads; a larger one is answered 413 before
// any of it is read when its length is declared. Fits a canvas exported as
// base64 or a file passed as a list of byte values.
inline constexpr std::size_t kMaxIpcBodyBytes = 128u << 20;

struct HeadlessOptions {
    // 0 picks an ephemeral port.
    std::uint16_t port = 0;
};

// Serves the UI, the asset protocol and IPC on 127.0.0.1 until SIGINT or
// SIGTERM; prints the start URL carrying the per-launch secret.
int run_headless_shell(ShellEnvironment const& environment, HeadlessOptions const& options, ShellServices const& services = {});

} // namespace velmora::shell
