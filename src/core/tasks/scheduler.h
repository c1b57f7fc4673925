#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/tasks/task_service.h"

namespace velmora::core {

inline constexpr std::string_view kFailedToEnqueueTask = "failed to enqueue task: {}";
inline constexpr std::string_view kChannelClosed = "sending on a closed channel";

// The work queue of tasks: `enqueue` is the one way in. It holds task ids
// for the workers; copies share the queue.
class Scheduler {
public:
    explicit Scheduler(TaskService service);

    // Marks the task "queued" with progress 0 and no error, rolls the change
    // up into its group root, then queues the id. After `close` the status
    // change stays but the id is refused.
    [[nodiscard]] AppResult<void> enqueue(std::string_view task_id) const;

    // The workers' side: the oldest id, waiting while the queue is empty;
    // nothing once the queue is closed and drained.
    std::optional<std::string> take() const;
    void close() const;

    // Marks the id as running; false when another worker runs it already.
    bool claim(std::string const& task_id) const;
    void release(std::string const& task_id) const;

    // Every unfinished task (oldest first, group roots left out) queued again;
    // the first error ends it.
    [[nodiscard]] AppResult<void> resume_incomplete_tasks() const;

private:
    struct Channel;
    TaskService m_service;
    std::shared_ptr<Channel> m_channel;
};

} // namespace velmora::core
