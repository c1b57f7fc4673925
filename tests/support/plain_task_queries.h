#pragma once

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/base/task.h"
#include "infra/db/sqlite.h"
#include "infra/db/task_repository.h"

namespace velmora::testing {

// The task list, page and count queries in their first, plain form: the
// reference the repository's answers must equal, and the benchmarks' baseline.
struct PlainPage {
    std::int64_t total = 0;
    std::vector<core::Task> tasks;
};

core::AppResult<std::vector<core::Task>> plain_root_tasks(infra::db::Connection& connection);
core::AppResult<PlainPage> plain_task_page(infra::db::Connection& connection, infra::db::TaskPageQuery const& query);
core::AppResult<infra::db::TaskSummaryCounts> plain_summary_counts(infra::db::Connection& connection);

} // namespace velmora::testing
