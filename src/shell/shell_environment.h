#pragma once

#include <functional>

#include "api/dispatcher.h"

namespace velmora::shell {

// The exit status of a process that could not start or keep serving.
inline constexpr int kExitFatal = 101;

// What the process entry hands to whichever shell it runs.
struct ShellEnvironment {
    api::Dispatcher const& dispatcher;
    // The application is built: the log goes live.
    std::function<void()> on_built;
    // Runs once after the window exists (or the server listens).
    std::function<void()> on_setup;
    // Asks the background jobs to stop and stops the local runtime; safe to
    // call from every exit path, runs once.
    std::function<void()> shutdown_once;
};

} // namespace velmora::shell
