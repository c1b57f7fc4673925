#pragma once

#include "shell/shell_calls.h"
#include "shell/shell_environment.h"

namespace velmora::shell {

// Runs the desktop window (GTK + WebKit) until the application exits; returns
// the process exit status.
int run_desktop_shell(ShellEnvironment const& environment, ShellServices const& services = {});

} // namespace velmora::shell
