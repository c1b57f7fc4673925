#pragma once

#include <functional>
#include <string_view>

#include "api/dispatcher.h"
#include "shell/shell_response.h"

namespace velmora::shell {

// IPC over a request/response transport: the command name is the path after
// the channel's prefix, the body is the JSON argument object. A result comes
// back as 200 with the JSON value; an error text as 400 with the text as a
// JSON string. The shell's own calls live under kShellCallPrefix.
inline constexpr std::string_view kIpcErrorHeader = "X-Velmora-Ipc";
inline constexpr std::string_view kShellCallPrefix = "shell/";
inline constexpr std::string_view kShellCallAppVersion = "shell/app_version";
inline constexpr std::string_view kShellCallOpenDialog = "shell/open_dialog";

using ResponseSink = std::function<void(ShellResponse)>;

ShellResponse encode_answer(api::CommandAnswer const& answer);
// A streamed result: 200 with the JSON text as it is made.
ShellResponse encode_streamed(std::unique_ptr<core::TextSource> text);

// Dispatches `command` with `body`; `done` receives exactly one response,
// possibly later and on another thread.
void handle_ipc_request(api::Dispatcher const& dispatcher, std::string_view command, std::string_view body, ResponseSink done);

} // namespace velmora::shell
