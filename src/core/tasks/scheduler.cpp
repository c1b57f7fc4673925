/*
 * Passes task ids from producers to worker threads through one mutex-guarded channel, while the
 * task's status lives in the repository. An enqueue writes the queued status and rolls it up
 * before the id becomes visible to a worker. Workers take an id, claim it while they run it and
 * release it afterwards; the claim set is separate from the queue, so an id may be queued again
 * while it is running.
 */
#include "core/tasks/scheduler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "core/base/error_format.h"

namespace velmora::core {

struct Scheduler::Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> ids;
    std::set<std::string> running;
    bool closed = false;
};

Scheduler::Scheduler(TaskService service)
    : m_service(std::move(service))
    , m_channel(std::make_shared<Channel>())
{
}

AppResult<void> Scheduler::enqueue(std::string_view task_id) const
{
    TRY_VOID(m_service.repository().update_task_progress(task_id, TaskStatus::Queued, 0.0f));
    TRY_VOID(m_service.try_update_parent_aggregation(task_id));
    {
        std::lock_guard guard(m_channel->mutex);
        // Checked under the lock that close takes, so no id can slip in after closing.
        if (m_channel->closed)
            return format_error(kFailedToEnqueueTask, kChannelClosed);
        m_channel->ids.emplace_back(task_id);
    }
    m_channel->ready.notify_one();
    return {};
}

std::optional<std::string> Scheduler::take() const
{
    std::unique_lock lock(m_channel->mutex);
    // The predicate is tested again after each wake-up, which covers spurious wake-ups and an id
    // already taken by another worker.
    m_channel->ready.wait(lock, [&] { return !m_channel->ids.empty() || m_channel->closed; });
    if (m_channel->ids.empty())
        return std::nullopt;
    auto id = std::move(m_channel->ids.front());
    m_channel->ids.pop_front();
    return id;
}

bool Scheduler::claim(std::string const& task_id) const
{
    std::lock_guard guard(m_channel->mutex);
    return m_channel->running.insert(task_id).second;
}

void Scheduler::release(std::string const& task_id) const
{
    std::lock_guard guard(m_channel->mutex);
    m_channel->running.erase(task_id);
}

AppResult<void> Scheduler::resume_incomplete_tasks() const
{
    for (auto const& task : TRY(m_service.repository().list_schedulable_tasks()))
        TRY_VOID(enqueue(task.id));
    return {};
}

void Scheduler::close() const
{
    {
        std::lock_guard guard(m_channel->mutex);
        m_channel->closed = true;
    }
    // Every waiting worker must wake to see the closed flag; notify_one would leave the others
    // blocked.
    m_channel->ready.notify_all();
}

} // namespace velmora::core
