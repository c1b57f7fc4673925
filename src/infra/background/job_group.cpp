#include "infra/background/job_group.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/error_format.h"

namespace velmora::infra::background {

namespace {

constexpr int kSpawnFailureExitStatus = 101;

struct Running {
    std::thread thread;
    // Shared with the thread, which may outlive the group (see `join_all`).
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

// Joins the threads; one that is the calling thread itself (the last copy of
// a group dropped by one of its own jobs) is left to end on its own.
void join_all(std::list<Running>& threads)
{
    for (auto& running : threads) {
        if (running.thread.get_id() == std::this_thread::get_id())
            running.thread.detach();
        else
            running.thread.join();
    }
}

} // namespace

struct JobGroup::Shared {
    explicit Shared(std::string group_name)
        : name(std::move(group_name))
    {
    }

    ~Shared()
    {
        stop.request_stop();
        join_all(threads);
    }

    std::string name;
    std::stop_source stop;
    std::mutex mutex;
    // Threads started and not yet joined; a finished one is joined at the
    // next start.
    std::list<Running> threads;
};

JobGroup::JobGroup(std::string name)
    : m_shared(std::make_shared<Shared>(std::move(name)))
{
}

std::string const& JobGroup::name() const { return m_shared->name; }

core::AppResult<void> JobGroup::start(Job job) const
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->stop.stop_requested())
        return core::format_error(kJobRefusedAfterStop, m_shared->name);
    auto& threads = m_shared->threads;
    for (auto running = threads.begin(); running != threads.end();) {
        if (!*running->finished) {
            ++running;
            continue;
        }
        running->thread.join();
        running = threads.erase(running);
    }
    auto& running = threads.emplace_back();
    try {
        running.thread = std::thread([finished = running.finished, job = std::move(job), stop = m_shared->stop.get_token()]() mutable {
            job(stop);
            // The job's captures go before the thread counts as finished.
            job = nullptr;
            *finished = true;
        });
    } catch (std::system_error const& error) {
        threads.pop_back();
        return core::app_error(error.what());
    }
    return {};
}

void JobGroup::request_stop() const { m_shared->stop.request_stop(); }

bool JobGroup::stop_requested() const { return m_shared->stop.stop_requested(); }

std::size_t JobGroup::stop_and_join() const
{
    request_stop();
    std::list<Running> taken;
    {
        std::lock_guard lock(m_shared->mutex);
        taken.splice(taken.end(), m_shared->threads);
    }
    join_all(taken);
    return taken.size();
}

void start_or_exit(JobGroup const& group, Job job)
{
    auto started = group.start(std::move(job));
    // Refused while the group stops: the application is on its way out.
    if (started || group.stop_requested())
        return;
    fmt::print(stderr, "{}: {}\n", kFailedToSpawnThread, started.error().message);
    std::exit(kSpawnFailureExitStatus);
}

bool wait_for_stop(std::stop_token const& stop, std::chrono::milliseconds duration)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    return stop.stop_requested();
}

core::AppResult<void> check_stop(std::stop_token const& stop)
{
    if (stop.stop_requested())
        return core::app_error(std::string(kStoppedAtExit));
    return {};
}

} // namespace velmora::infra::background
