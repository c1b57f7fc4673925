/*
 * Derives a group's status and progress from the status texts of its children. Both helpers treat
 * the same four statuses as finished, so a group reaches progress 1 exactly when it leaves running
 * or queued.
 */
#include "core/tasks/group_roll_up.h"

#include <algorithm>

namespace velmora::core {

namespace {

TaskStatus rolled_up_status(std::vector<std::string> const& statuses)
{
    std::size_t finished = 0, success = 0, failed = 0, canceled = 0;
    bool any_running = false;
    for (auto const& status : statuses) {
        if (status == "success" || status == "failed" || status == "canceled" || status == "partial_success")
            ++finished;
        success += status == "success";
        failed += status == "failed";
        canceled += status == "canceled";
        any_running = any_running || status == "running";
    }
    auto const count = statuses.size();
    // Unfinished children outweigh any outcome: success, failed, queued gives finished 2 of 3, so
    // the group is queued, and running once the third child runs.
    if (finished < count)
        return any_running ? TaskStatus::Running : TaskStatus::Queued;
    if (success == count)
        return TaskStatus::Success;
    if (failed == count)
        return TaskStatus::Failed;
    if (canceled == count)
        return TaskStatus::Canceled;
    // Mixed endings land here, as does any finished child that is itself "partial_success", since
    // no counter above includes it.
    return TaskStatus::PartialSuccess;
}

float finished_fraction(std::vector<std::string> const& statuses)
{
    auto const finished = std::count_if(statuses.begin(), statuses.end(), [](std::string const& status) {
        return status == "success" || status == "failed" || status == "canceled" || status == "partial_success";
    });
    return static_cast<float>(finished) / static_cast<float>(statuses.size());
}

} // namespace

GroupAggregate roll_up_children(std::vector<std::string> const& child_statuses)
{
    return {rolled_up_status(child_statuses), static_cast<double>(finished_fraction(child_statuses))};
}

} // namespace velmora::core
