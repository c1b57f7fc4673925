// The task records page and the dashboard counts over 100,000 tasks: 90,000
// single tasks and 2,000 groups of five children, in mixed statuses.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "infra/db/database.h"
#include "infra/db/task_repository.h"

namespace {

namespace fs = std::filesystem;
using velmora::infra::db::Connection;
using velmora::infra::db::Database;
using velmora::infra::db::TaskPageQuery;
using velmora::infra::db::TaskRepository;

constexpr std::string_view kSeed = R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90000)
INSERT INTO tasks (id, product_type, product_name, file_path, executor_type, status, input_json, progress, created_at, updated_at, task_role)
SELECT 'task-' || i, 'cloud.product_main_image', 'Main image ' || (i % 97), '/w/products/item-' || i || '.png', 'cloud',
       CASE i % 6 WHEN 0 THEN 'pending' WHEN 1 THEN 'queued' WHEN 2 THEN 'running' WHEN 3 THEN 'success' WHEN 4 THEN 'failed' ELSE 'canceled' END,
       '{"count":1,"image":"/w/products/item-' || i || '.png","resolution":"2k"}', 0.5, 1700000000000 + i, 1700000000000 + i, 'executable_root'
FROM n;
WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 2000)
INSERT INTO tasks (id, product_type, executor_type, status, input_json, created_at, updated_at, task_role)
SELECT 'group-' || i, 'cloud.product_detail_image', 'cloud', 'partial_success', '{}', 1700000100000 + i, 1700000100000 + i, 'group_root' FROM g;
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 9999)
INSERT INTO tasks (id, product_type, executor_type, status, input_json, created_at, updated_at, parent_id, task_role)
SELECT 'child-' || i, 'cloud.product_detail_image', 'cloud', CASE i % 3 WHEN 0 THEN 'success' WHEN 1 THEN 'failed' ELSE 'canceled' END,
       '{}', 1700000200000 + i, 1700000200000 + i, 'group-' || (i / 5 + 1), 'child'
FROM c;
)";

struct SeededTasks {
    fs::path folder = fs::temp_directory_path() / ("velmora-tasks-bench-" + std::to_string(::getpid()));
    Database database;
    TaskRepository repository;

    SeededTasks()
        : database(open())
        , repository(database)
    {
    }
    ~SeededTasks()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    Database open()
    {
        fs::create_directories(folder);
        auto opened = Database::open(folder / "app.db").value();
        auto seeded = opened.with_connection([](Connection& connection) { return connection.exec(kSeed); });
        if (!seeded)
            throw std::runtime_error(seeded.error().message);
        return opened;
    }
};

SeededTasks& seeded()
{
    static SeededTasks tasks;
    return tasks;
}

void run_page(benchmark::State& state, TaskPageQuery const& query)
{
    auto const& repository = seeded().repository;
    for (auto _ : state) {
        auto page = repository.list_tasks_filtered_page(query).value();
        if (!repository.fill_child_summaries(page.tasks))
            state.SkipWithError("child summaries failed");
        benchmark::DoNotOptimize(page);
    }
}

void list_tasks_page_first_page(benchmark::State& state) { run_page(state, {.offset = 0, .limit = 20}); }
void list_tasks_page_deep_offset(benchmark::State& state) { run_page(state, {.offset = 80000, .limit = 100}); }
void list_tasks_page_status_filter(benchmark::State& state) { run_page(state, {.offset = 0, .limit = 20, .status = "failed"}); }
void list_tasks_page_text_query(benchmark::State& state) { run_page(state, {.offset = 0, .limit = 20, .text_query = "Item-4242"}); }
void list_tasks_page_groups(benchmark::State& state) { run_page(state, {.offset = 0, .limit = 100, .status = "partial_success"}); }

void task_summary_counts(benchmark::State& state)
{
    auto const& repository = seeded().repository;
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.task_summary_counts().value());
}

} // namespace

BENCHMARK(list_tasks_page_first_page)->Unit(benchmark::kMillisecond);
BENCHMARK(list_tasks_page_deep_offset)->Unit(benchmark::kMillisecond);
BENCHMARK(list_tasks_page_status_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(list_tasks_page_text_query)->Unit(benchmark::kMillisecond);
BENCHMARK(list_tasks_page_groups)->Unit(benchmark::kMillisecond);
BENCHMARK(task_summary_counts)->Unit(benchmark::kMillisecond);
