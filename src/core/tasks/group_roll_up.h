#pragma once

#include <string>
#include <vector>

#include "core/base/task.h"

namespace velmora::core {

// A group root's state from its children's stored statuses: running or queued
// while any child is unfinished, else success, failed or canceled when all
// children agree, else partial success. Progress is the finished share.
GroupAggregate roll_up_children(std::vector<std::string> const& child_statuses);

} // namespace velmora::core
