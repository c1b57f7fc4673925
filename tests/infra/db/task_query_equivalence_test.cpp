// The task list, page, count and summary queries answer exactly what their
// plain forms answer, on a generated store.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/tasks/task_service.h"
#include "infra/db/task_repository.h"
#include "support/plain_task_queries.h"
#include "support/task_store.h"
#include "support/temp_dir.h"

using namespace velmora;
using infra::db::Connection;
using infra::db::TaskPageQuery;

namespace {

// The members build on one another in this order: folder, database file, repository. The
// constructor's body runs after them, so the store is filled by path into a database that is
// already open.
struct Store {
    velmora::testing::TempDir folder;
    infra::db::Database database = infra::db::Database::open(folder / "app.db").value();
    infra::db::TaskRepository repository {database};

    // Every status, for the cases that filter by the live ones.
    Store() { velmora::testing::fill_task_store(folder / "app.db", 12000, 14, 0, velmora::testing::TaskStates::Live); }
};

// Comparing the JSON texts covers each field that is written out, and the order of the tasks, and
// makes a mismatch readable.
std::vector<std::string> dumped(std::vector<core::Task> const& tasks)
{
    std::vector<std::string> texts;
    for (auto const& task : tasks)
        texts.push_back(core::json_table::write_json(task).dump());
    return texts;
}

// The store is large, so it is built once for the whole suite. The tests share it, which holds as
// long as they do nothing but read.
class TaskQueryEquivalence : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_store = std::make_unique<Store>(); }
    static void TearDownTestSuite() { s_store.reset(); }

    static infra::db::TaskRepository const& repository() { return s_store->repository; }

    // Runs a plain query on the same database as the repository, so both answers come from the
    // same rows.
    template <class F>
    static auto plain(F&& query)
    {
        return s_store->database.with_connection(std::forward<F>(query)).value();
    }

    static std::unique_ptr<Store> s_store;
};

std::unique_ptr<Store> TaskQueryEquivalence::s_store;

} // namespace

TEST_F(TaskQueryEquivalence, whole_and_recent_lists_match_the_plain_query)
{
    auto const expected = dumped(plain(velmora::testing::plain_root_tasks));
    // Makes sure that there are more roots than the 10000 at which the recent list is capped, so
    // the whole list is seen to go beyond that cap.
    ASSERT_GT(expected.size(), 10000u);
    EXPECT_EQ(dumped(repository().list_tasks().value()), expected);
    // A recent list must be the beginning of the whole one. The limits have to stay below the size
    // checked above, or the iterator would run past the end.
    for (std::uint64_t limit : {1, 20, 5000}) {
        auto const recent = dumped(repository().list_tasks_recent(limit).value());
        EXPECT_EQ(recent, std::vector(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(limit))) << limit;
    }

    // The walk that answers the whole list carries the group roots' summaries.
    auto with_summaries = plain(velmora::testing::plain_root_tasks);
    // The plain query leaves the group roots' summaries out, and the service's list has them, so
    // they are filled in before the two are compared.
    ASSERT_TRUE(repository().fill_child_summaries(with_summaries).has_value());
    EXPECT_EQ(dumped(core::TaskService(repository()).list_tasks().value()), dumped(with_summaries));
}

TEST_F(TaskQueryEquivalence, summary_counts_match_the_plain_query)
{
    auto const expected = plain(velmora::testing::plain_summary_counts);
    // Guards against a store without partly successful roots, where that count would match as a
    // mere 0.
    EXPECT_GT(expected.partial_success, 0);
    EXPECT_EQ(repository().task_summary_counts().value(), expected);
}

TEST_F(TaskQueryEquivalence, pages_and_counts_match_the_plain_query)
{
    // The store's creation times start here and step up to a minute apart.
    constexpr std::int64_t kStart = 1'700'000'000'000;
    constexpr std::int64_t kHour = 3'600'000;
    // Covers pages within, beyond and larger than the list, then status, time span and text, alone
    // and combined. The status "unknown" is not a known one, so the filter is dropped and the page
    // still has rows. The text cases include upper case, outer spaces, letters outside ASCII, a
    // lone "_", which is a LIKE wildcard, and a blank text.
    TaskPageQuery const cases[] = {
        {.offset = 0, .limit = 20},
        {.offset = 20, .limit = 20},
        {.offset = 7000, .limit = 100},
        {.offset = 0, .limit = 20000},
        {.offset = 50000, .limit = 20},
        {.offset = 0, .limit = 20, .status = "success"},
        {.offset = 300, .limit = 50, .status = "failed"},
        {.offset = 0, .limit = 20, .status = "running"},
        {.offset = 0, .limit = 100, .status = "partial_success"},
        {.offset = 0, .limit = 20, .status = "unknown"},
        {.offset = 0, .limit = 20, .created_from_ms = kStart + 20 * kHour},
        {.offset = 10, .limit = 20, .created_to_ms = kStart + 20 * kHour},
        {.offset = 0, .limit = 50, .created_from_ms = kStart + 10 * kHour, .created_to_ms = kStart + 30 * kHour},
        {.offset = 0, .limit = 20, .status = "queued", .created_from_ms = kStart + 10 * kHour, .created_to_ms = kStart + 30 * kHour},
        {.offset = 0, .limit = 20, .text_query = "item-4"},
        {.offset = 0, .limit = 20, .text_query = "  ITEM-42  "},
        {.offset = 5, .limit = 20, .text_query = "Studio light"},
        {.offset = 0, .limit = 20, .text_query = "GRÖßE"},
        {.offset = 0, .limit = 20, .text_query = "夏季"},
        {.offset = 0, .limit = 20, .text_query = "shop/lager"},
        {.offset = 0, .limit = 20, .text_query = "_"},
        {.offset = 0, .limit = 20, .text_query = "   "},
        {.offset = 0, .limit = 20, .status = "failed", .text_query = "products"},
        {.offset = 0, .limit = 20, .status = "success", .created_from_ms = kStart, .text_query = "dress"},
    };
    std::size_t answered = 0;
    for (auto const& query : cases) {
        SCOPED_TRACE(fmt::format("offset {} limit {} status {} from {} to {} text '{}'", query.offset, query.limit,
            query.status.value_or("-"), query.created_from_ms.value_or(0), query.created_to_ms.value_or(0), query.text_query.value_or("")));
        auto const expected = plain([&](Connection& connection) { return velmora::testing::plain_task_page(connection, query); });
        auto const page = repository().list_tasks_filtered_page(query).value();
        EXPECT_EQ(page.total, expected.total);
        EXPECT_EQ(dumped(page.tasks), dumped(expected.tasks));
        // Counts the pages that had rows, since two empty answers would agree without proving
        // much.
        answered += !expected.tasks.empty();
    }
    // Only the page past the end is empty.
    EXPECT_EQ(answered, std::size(cases) - 1);
}
