#pragma once

#include "shell/shell_calls.h"
#include "shell/shell_environment.h"

namespace velmora::shell {

// Runs the desktop window until the application exits; returns the exit status.
using WindowHost = int (*)(ShellEnvironment const& environment, ShellServices const& services);

// The process entry: environment, bootstrap notes, application state, then
// with --serve [--port N] the loopback HTTP shell, otherwise the window.
// Without a `window_host` (the GUI-free executable) the window executable
// beside this one takes over the process before anything else happens.
// Returns the process exit status.
int run(int argc, char** argv, WindowHost window_host = nullptr);

} // namespace velmora::shell
