/*
 * Starts background work on detached threads, either handing a failed start back to the caller or
 * ending the process over it.
 */
#include "infra/detached_thread.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace velmora::infra::detached_thread {

namespace {

constexpr int kSpawnFailureExitStatus = 101;

} // namespace

core::AppResult<void> spawn(std::function<void()> work)
{
    try {
        // The catch below covers only the start: an exception that leaves `work` on the new thread
        // terminates the process.
        std::thread(std::move(work)).detach();
        return {};
    } catch (std::system_error const& error) {
        return core::app_error(error.what());
    }
}

void spawn_or_exit(std::function<void()> work)
{
    auto spawned = spawn(std::move(work));
    if (spawned)
        return;
    fmt::print(stderr, "{}: {}\n", kFailedToSpawnThread, spawned.error().message);
    std::exit(kSpawnFailureExitStatus);
}

} // namespace velmora::infra::detached_thread
