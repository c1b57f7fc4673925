#pragma once

#include <string>

#include "core/tasks/task_service.h"

namespace velmora::testing {

// The task list as list_tasks answered it when it built the answer whole:
// every task's record in one array, in the compact text the IPC channel sends.
std::string whole_task_list_text(core::TaskService const& service);

} // namespace velmora::testing
