#pragma once

#include <filesystem>

namespace velmora::testing {

// Fills the `tasks` table of an application database (already opened once by
// the app) with `task_count` generated tasks: groups, every status, file
// names and creation-time ties, the same for the same seed; `pipelines` of the
// single tasks are precise-video pipeline tasks (see make_task_store.py).
// Throws on failure.
void fill_task_store(std::filesystem::path const& database, int task_count, int seed = 14, int pipelines = 0);

} // namespace velmora::testing
