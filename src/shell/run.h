#pragma once

namespace velmora::shell {

// The process entry: environment, bootstrap notes, application state, then
// the desktop window, or with --serve [--port N] the loopback HTTP shell.
// Returns the process exit status.
int run(int argc, char** argv);

} // namespace velmora::shell
