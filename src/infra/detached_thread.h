#pragma once

#include <functional>
#include <string_view>

#include "core/base/error.h"

// Plain threads that nobody joins: one-shot background jobs of the backend.
namespace velmora::infra::detached_thread {

inline constexpr std::string_view kFailedToSpawnThread = "failed to spawn thread";

// Starts `work` on a new thread; the error carries the system's text when no
// thread can be created.
[[nodiscard]] core::AppResult<void> spawn(std::function<void()> work);

// As `spawn`, for jobs the application cannot run without: a thread that
// cannot be created ends the process with status 101 after reporting
// "failed to spawn thread: {}" on standard error.
void spawn_or_exit(std::function<void()> work);

} // namespace velmora::infra::detached_thread
