#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "api/dispatcher.h"
#include "shell/ipc_channel.h"
#include "shell/shell_calls.h"

namespace velmora::shell {

// The error text a shell gives for a `shell/...` call that is not one of the
// common shell calls.
using ShellCallRefusal = std::function<std::string(std::string_view name)>;

// The answer (404) to a name that is not valid percent-encoded UTF-8.
inline constexpr std::string_view kCommandNameInvalid = "\"the command name is not valid UTF-8\"";

// Routes one IPC call of either host: a name under kShellCallPrefix (once
// percent-decoded) to the common shell calls, refused with `refusal` when it is
// none of them; every other name to the dispatcher. `done` receives exactly
// one response. May block on the secure store: call it off the GUI thread.
void route_ipc_call(api::Dispatcher const& dispatcher, ShellServices const& services, std::string_view command, std::string_view body,
    ShellCallRefusal const& refusal, ResponseSink done);

} // namespace velmora::shell
