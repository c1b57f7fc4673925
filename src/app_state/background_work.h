#pragma once

#include <cstddef>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/tasks/scheduler.h"
#include "infra/background/job_group.h"

namespace velmora::app {

inline constexpr std::string_view kTargetBackground = "velmora_ai_lib::app_state::background";
inline constexpr std::string_view kLogGroupStopped = "background jobs stopped: {}, {} threads joined";
inline constexpr std::string_view kLogAllStopped = "background work stopped: {} threads joined";

// The application's background threads by kind. Copies share the groups.
struct BackgroundJobs {
    infra::background::JobGroup scheduler_workers {"scheduler workers"};
    // The runtime monitor and the cloud sync monitor.
    infra::background::JobGroup monitors {"monitors"};
    // The catalog sync, the runtime's bootstrap and environment sync, and the
    // re-queue of unfinished tasks.
    infra::background::JobGroup startup_jobs {"start-up jobs"};
    // Environment refreshes, start retries and the runtime bundle download.
    infra::background::JobGroup runtime_jobs {"runtime jobs"};
    infra::background::JobGroup preparation_runs {"preparation runs"};
    infra::background::JobGroup prompt_jobs {"asset prompt jobs"};
    // Reapers of the programs opened for the user.
    infra::background::JobGroup opened_programs {"opened programs"};
    // Seen by the long commands of the command pools (video splits and
    // strips, merges, text recognition), which run on no thread of a group
    // here; requested with the groups' stops.
    std::stop_source commands;

    std::vector<infra::background::JobGroup> all() const;
};

// The one owner of the background threads, held by the shell until the exit:
// `stop` ends and joins them all while the database is still open.
class BackgroundWork {
public:
    BackgroundWork(BackgroundJobs jobs, core::Scheduler scheduler);
    // Runs `stop` unless it ran.
    ~BackgroundWork();
    BackgroundWork(BackgroundWork&& other) noexcept;
    BackgroundWork& operator=(BackgroundWork&&) = delete;
    BackgroundWork(BackgroundWork const&) = delete;
    BackgroundWork& operator=(BackgroundWork const&) = delete;

    BackgroundJobs const& jobs() const { return m_jobs; }

    // Closes the task queue and wakes every job; returns at once. Jobs that
    // would start later are refused.
    void request_stop() const;
    // Requests the stop, then joins every thread, logging each group; returns
    // how many threads it joined. Later calls do nothing.
    std::size_t stop();

private:
    BackgroundJobs m_jobs;
    core::Scheduler m_scheduler;
    bool m_running = true;
};

} // namespace velmora::app
