#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/base/error.h"

namespace velmora::infra::runtime::port_cleanup {

// Ends every process of this user (but this process and pid 1) listening on
// the TCP port: TERM, 400 ms, KILL, 200 ms. Gives how many processes it
// signalled; fails only when the lookup cannot run.
[[nodiscard]] core::AppResult<std::size_t> kill_processes_listening_on_tcp_port(std::uint16_t port);

// Process ids of the lookup's output: lines that are whole signed numbers.
std::vector<pid_t> parse_pids(std::string_view output);

// Whether the clean-up may signal this process.
bool may_signal(pid_t pid);

} // namespace velmora::infra::runtime::port_cleanup
