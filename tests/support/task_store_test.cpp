// The generated task store: finished tasks unless live ones are asked for.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "infra/db/database.h"
#include "support/task_store.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

TEST(TaskStore, holds_live_tasks_only_when_asked)
{
    struct Case {
        TaskStates states;
        bool live;
    };
    for (auto const& [states, live] : {Case {TaskStates::Finished, false}, Case {TaskStates::Live, true}}) {
        SCOPED_TRACE(fmt::format("live {}", live));
        TempDir folder;
        // Opened before the fill, since the generator works on a database the application has
        // already set up.
        auto const database = infra::db::Database::open(folder / "app.db").value();
        fill_task_store(folder / "app.db", 3000, 14, 20, states);
        auto counts = database.read([](infra::db::Connection& connection) {
            // The IN test yields 1 or 0 per row, so the sum counts live tasks; COALESCE turns the
            // NULL sum of an empty table into 0.
            return connection.query_row("SELECT COUNT(*), COALESCE(SUM(status IN ('pending', 'queued', 'running')), 0) FROM tasks", {},
                [](infra::db::Row const& row) -> core::AppResult<std::string> {
                    // The live count is reduced to a word, so the test expects "3000 live" without
                    // depending on how many the seed produces.
                    return fmt::format("{} {}", TRY(row.int64(0)), TRY(row.int64(1)) > 0 ? "live" : "finished");
                });
        });
        ASSERT_TRUE(counts.has_value()) << counts.error().message;
        EXPECT_EQ(*counts, fmt::format("3000 {}", live ? "live" : "finished"));
    }
}

} // namespace
} // namespace velmora::testing
