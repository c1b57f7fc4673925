#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace velmora::infra::background {

inline constexpr std::string_view kFailedToSpawnThread = "failed to spawn thread";
inline constexpr std::string_view kJobRefusedAfterStop = "{} stopped: no new job starts";
// What a job cut short by the application's stop ends with.
inline constexpr std::string_view kStoppedAtExit = "stopped: the application is shutting down";

// A job sees the stop request of its group through the token.
using Job = std::function<void(std::stop_token)>;

// Threads of one kind that stop together. Each job runs on a thread of its
// own; `stop_and_join` wakes every job waiting on the group's token and waits
// for the threads still running. Copies share the group; should the last copy
// go without `stop_and_join`, it stops and joins the threads itself.
class JobGroup {
public:
    explicit JobGroup(std::string name);

    std::string const& name() const;

    // Starts `job` on a new thread. Refused once the stop was requested; the
    // error carries the system's text when no thread can be created.
    [[nodiscard]] core::AppResult<void> start(Job job) const;

    // Wakes the jobs waiting on the token; returns at once.
    void request_stop() const;
    bool stop_requested() const;
    // Requests the stop, then joins every thread not joined yet and returns
    // how many it joined.
    std::size_t stop_and_join() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// As `JobGroup::start`, for jobs the application cannot run without: a thread
// that cannot be created ends the process with status 101 after reporting
// "failed to spawn thread: {}" on standard error. Once the group stops, the
// job is dropped.
void start_or_exit(JobGroup const& group, Job job);

// Fails with kStoppedAtExit once the stop is requested.
[[nodiscard]] core::AppResult<void> check_stop(std::stop_token const& stop);

// Sleeps for `duration` but wakes at once on a stop request; true when the
// stop was requested.
bool wait_for_stop(std::stop_token const& stop, std::chrono::milliseconds duration);

} // namespace velmora::infra::background
