#pragma once

#include <filesystem>

namespace velmora::testing {

// Whether a generated store holds only finished tasks, which a served
// application leaves alone, or also pending, queued and running ones.
enum class TaskStates { Finished, Live };

// Fills the `tasks` table of an application database (already opened once by
// the app) with `task_count` generated tasks: groups, finished statuses (every
// status with TaskStates::Live), file names and creation-time ties, the same
// for the same seed; `pipelines` of the single tasks are precise-video
// pipeline tasks (see make_task_store.py). Throws on failure.
void fill_task_store(
    std::filesystem::path const& database, int task_count, int seed = 14, int pipelines = 0, TaskStates states = TaskStates::Finished);

} // namespace velmora::testing
