/*
 * Ends the application's background threads in two passes: every job group and the task queue are
 * first told to stop, and then the groups are joined one after another, so their threads wind down
 * side by side. The running flag moves with the object, so the joining is done once, by the
 * current owner.
 */
#include "app_state/background_work.h"

#include <utility>

#include <fmt/format.h>

#include "infra/app_log.h"

namespace velmora::app {

std::vector<infra::background::JobGroup> BackgroundJobs::all() const
{
    // A group added to the struct must be listed here too, or request_stop and stop pass it over.
    return {scheduler_workers, monitors, startup_jobs, runtime_jobs, preparation_runs, prompt_jobs, opened_programs};
}

BackgroundWork::BackgroundWork(BackgroundJobs jobs, core::Scheduler scheduler)
    : m_jobs(std::move(jobs))
    , m_scheduler(std::move(scheduler))
{
}

BackgroundWork::~BackgroundWork() { stop(); }

// Takes the flag from the source, whose destructor then finds nothing to stop.
BackgroundWork::BackgroundWork(BackgroundWork&& other) noexcept
    : m_jobs(std::move(other.m_jobs))
    , m_scheduler(std::move(other.m_scheduler))
    , m_running(std::exchange(other.m_running, false))
{
}

void BackgroundWork::request_stop() const
{
    // Every job is woken before any is waited for. The stop is requested
    // before the queue closes, so a worker the close wakes knows why.
    m_jobs.commands.request_stop();
    for (auto const& group : m_jobs.all())
        group.request_stop();
    m_scheduler.close();
}

std::size_t BackgroundWork::stop()
{
    if (!std::exchange(m_running, false))
        return 0;
    request_stop();
    std::size_t total = 0;
    for (auto const& group : m_jobs.all()) {
        auto const joined = group.stop_and_join();
        infra::app_log::info(kTargetBackground, fmt::runtime(kLogGroupStopped), group.name(), joined);
        total += joined;
    }
    infra::app_log::info(kTargetBackground, fmt::runtime(kLogAllStopped), total);
    return total;
}

} // namespace velmora::app
