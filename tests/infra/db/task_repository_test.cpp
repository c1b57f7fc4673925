/*
 * Checks how tasks are stored, listed, counted and changed, with a new database file for each
 * test. Tests make their tasks with add(), act through m_repository or m_service, and read the
 * outcome back with reload() or ids(). The repository works on the stored rows, while the service
 * on top of it adds child summaries to group roots and rolls the children's state up into their
 * root. Where answers may be reused or writes overlap, a test brings in a second connection, a
 * held transaction or the plain queries to compare with.
 */
#include "infra/db/task_repository.h"

#include <functional>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/tasks/task_service.h"
#include "infra/db/db_test_support.h"
#include "support/plain_task_queries.h"
#include "support/temp_dir.h"

using namespace velmora;
using core::Task;
using core::TaskRole;
using core::TaskStatus;

namespace {

// The members are built in this order and each needs the one before it; they are destroyed in
// reverse, so the database goes before its folder.
class TaskRepositoryTest : public ::testing::Test {
protected:
    velmora::testing::TempDir m_folder;
    infra::db::Database m_database = infra::db::Database::open(m_folder / "app.db").value();
    infra::db::TaskRepository m_repository {m_database};
    core::TaskService m_service {m_repository};

    // Inserts a task with the given fields; `created_at` orders the lists.
    Task add(std::uint64_t created_at, TaskStatus status = TaskStatus::Pending, TaskRole role = TaskRole::ExecutableRoot,
        std::optional<std::string> parent = std::nullopt, std::int32_t points = 0, std::string file_path = "", std::string name = "",
        core::ExecutorType executor = core::ExecutorType::Local)
    {
        auto task = Task::create({.product_type = "p",
                                     .product_name = std::move(name),
                                     .file_path = std::move(file_path),
                                     .parent_id = std::move(parent),
                                     .points_spent = points,
                                     .executor_type = executor,
                                     .task_role = role})
                        .value();
        // The status and times are set after Task::create, just before the insert, so a test can
        // start from a state that would otherwise take several calls. Both times get the same
        // value.
        task.status = status;
        task.created_at = task.updated_at = created_at;
        EXPECT_TRUE(m_repository.insert_task(task).has_value());
        return task;
    }

    // The first value() is the query's result, the second the task itself, so this is for ids that
    // exist. Tests for a missing id call get_task directly.
    Task reload(std::string const& id) { return m_repository.get_task(id).value().value(); }

    // Keeps the order, so comparing ids checks the sorting as well as the content.
    std::vector<std::string> ids(std::vector<Task> const& tasks)
    {
        std::vector<std::string> out;
        for (auto const& task : tasks)
            out.push_back(task.id);
        return out;
    }
};

} // namespace

TEST_F(TaskRepositoryTest, lists_hold_root_tasks_newest_first_and_children_apart)
{
    auto old_single = add(100);
    auto root = add(200, TaskStatus::Queued, TaskRole::GroupRoot);
    auto child_a = add(300, TaskStatus::Success, TaskRole::Child, root.id);
    auto child_b = add(250, TaskStatus::Failed, TaskRole::Child, root.id);
    add(260, TaskStatus::Canceled, TaskRole::Child, root.id);

    // The children are newer than both roots and still do not appear in the list.
    EXPECT_EQ(ids(m_repository.list_tasks().value()), (std::vector {root.id, old_single.id}));
    EXPECT_EQ(ids(m_repository.list_tasks_recent(1).value()), (std::vector {root.id}));
    EXPECT_TRUE(m_repository.list_tasks_recent(0).value().empty());
    // Children come oldest first, unlike the roots: child_b was created at 250, before the others
    // at 260 and 300.
    EXPECT_EQ(m_repository.list_task_children(root.id).value().front().id, child_b.id);
    EXPECT_TRUE(m_repository.list_task_children("nobody").value().empty());

    auto listed = m_service.list_tasks().value();
    // Three children, one successful and one failed. The canceled one shows in the total alone.
    EXPECT_EQ(listed.front().children, (core::ChildSummary {3, 1, 1}));
    // A task that is no group root has no summary at all, rather than one of zeros; its JSON then
    // lacks the fields too, as the child shows below.
    EXPECT_FALSE(listed.back().children.has_value());
    EXPECT_EQ(m_service.get_task(root.id).value()->children, (core::ChildSummary {3, 1, 1}));
    auto child = m_service.get_task(child_a.id).value();
    EXPECT_FALSE(child->children.has_value());
    EXPECT_FALSE(core::json_table::write_json(*child).contains("childTotal"));
    EXPECT_FALSE(m_service.get_task("task-0").value().has_value());

    auto counts = m_repository.task_summary_counts().value();
    // Only the two roots are counted; the states of the three children appear nowhere.
    EXPECT_EQ(counts, (infra::db::TaskSummaryCounts {.total = 2, .pending = 1, .queued = 1}));
    EXPECT_EQ(core::json_table::write_json(counts).dump(),
        R"({"total":2,"pending":1,"queued":1,"running":0,"success":0,"failed":0,"canceled":0,"partialSuccess":0})");
}

TEST_F(TaskRepositoryTest, counts_and_page_totals_asked_again_follow_every_write)
{
    auto const root = add(100, TaskStatus::Running, TaskRole::GroupRoot);
    auto const single = add(200, TaskStatus::Pending);
    auto const child = add(300, TaskStatus::Failed, TaskRole::Child, root.id);
    // A connection the repository knows nothing of. Its commits must still show in the next
    // answer, so a count kept from before may not be reused blindly.
    auto outside = infra::db::Connection::open(m_folder / "app.db", SQLITE_OPEN_READWRITE).value();
    // Gives back a function with its own copy of the SQL, so the statement runs when the step does
    // and not while the table is built.
    auto const through_outside = [&](std::string sql) { return [&outside, sql] { ASSERT_TRUE(outside.execute(sql).has_value()); }; };
    struct Step {
        std::string what;
        std::function<void()> write;
    };
    // The steps build on one another. The second asks again with no write between, where an
    // earlier answer may serve; each later one changes the rows first.
    Step const steps[] = {
        {"nothing yet", [] {}},
        {"nothing again", [] {}},
        {"a status through the application",
            [&] { ASSERT_TRUE(m_repository.update_task_status(single.id, TaskStatus::Failed).has_value()); }},
        {"a new root through the application", [&] { add(400, TaskStatus::Failed); }},
        {"a child's status from outside", through_outside(fmt::format("UPDATE tasks SET status = 'success' WHERE id = '{}'", child.id))},
        {"a child made a root from outside",
            through_outside(fmt::format("UPDATE tasks SET parent_id = NULL, status = 'failed' WHERE id = '{}'", child.id))},
        {"a root deleted from outside", through_outside(fmt::format("DELETE FROM tasks WHERE id = '{}'", single.id))},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        EXPECT_EQ(m_repository.task_summary_counts().value(), velmora::testing::plain_summary_counts(outside).value());
        // The total is checked with and without a status, since the two are different questions
        // and each must follow the write.
        for (std::optional<std::string> status : {std::optional<std::string>(), std::optional<std::string>("failed")}) {
            infra::db::TaskPageQuery const query {.offset = 0, .limit = 20, .status = status};
            EXPECT_EQ(
                m_repository.list_tasks_filtered_page(query).value().total, velmora::testing::plain_task_page(outside, query).value().total)
                << status.value_or("every status");
        }
    }
    // A root of a status this build does not name counts in the total only
    // (no page can read it back); a child of an empty parent id is a child.
    through_outside("INSERT INTO tasks (id, product_type, executor_type, status, input_json, created_at, updated_at, parent_id) VALUES "
                    "('task-unknown', 'x', 'cloud', 'no-such-status', '{}', 500, 500, NULL), "
                    "('task-empty-parent', 'x', 'cloud', 'failed', '{}', 600, 600, '')")();
    EXPECT_EQ(m_repository.task_summary_counts().value(), velmora::testing::plain_summary_counts(outside).value());
    // Two roots at the start, a third added, the child made a fourth, one deleted, and the unknown
    // status added: 4. The task with the empty parent id is left out.
    EXPECT_EQ(m_repository.task_summary_counts().value().total, 4);
}

TEST_F(TaskRepositoryTest, schedulable_and_cloud_poll_lists_follow_their_conditions)
{
    auto root = add(100, TaskStatus::Running, TaskRole::GroupRoot, std::nullopt, 0, "", "", core::ExecutorType::Cloud);
    auto child = add(200, TaskStatus::Queued, TaskRole::Child, root.id, 0, "", "", core::ExecutorType::Cloud);
    auto single = add(50, TaskStatus::Running);
    add(10, TaskStatus::Success, TaskRole::ExecutableRoot, std::nullopt, 0, "", "", core::ExecutorType::Cloud);
    // Oldest first, and running tasks count as well as queued ones. The group root is left out, as
    // its children are what gets run, and so is the finished task.
    EXPECT_EQ(ids(m_repository.list_schedulable_tasks().value()), (std::vector {single.id, child.id}));
    // Here the group root belongs in the list. The running single is missing because it is local,
    // and the task created at 10 because it has already succeeded.
    EXPECT_EQ(ids(m_repository.list_cloud_tasks_awaiting_remote_poll().value()), (std::vector {root.id, child.id}));
}

TEST_F(TaskRepositoryTest, page_filters_bind_in_order_and_total_counts_all_matches)
{
    auto a = add(1000, TaskStatus::Failed, TaskRole::ExecutableRoot, std::nullopt, 0, "/w/50%off.png", "Main");
    auto b = add(2000, TaskStatus::Success, TaskRole::ExecutableRoot, std::nullopt, 0, "/w/abc.png", "Ébène");
    auto c = add(3000, TaskStatus::PartialSuccess, TaskRole::GroupRoot);
    // A failed child, which must stay out of the pages and out of their totals.
    add(3500, TaskStatus::Failed, TaskRole::Child, c.id);

    // total is the number of matches before offset and limit are applied, so it can be larger than
    // the page.
    struct Case {
        infra::db::TaskPageQuery query;
        std::vector<std::string> expected;
        std::int64_t total;
    };
    // Both ends of the time span are included: from 2000 to 2000 finds b. A span turned round
    // finds nothing and is no error. A status that is not spelled exactly, such as "running " or
    // "Failed", is dropped as a filter, as is a blank text, so all three roots come back. "A_C"
    // finds abc.png, because the underscore matches any one character and ASCII case is ignored.
    // An offset past the end keeps the total of 3, while a limit of 0 gives a total of 0.
    Case const cases[] = {
        {{.limit = 10}, {c.id, b.id, a.id}, 3},
        {{.offset = 1, .limit = 1}, {b.id}, 3},
        {{.offset = 9, .limit = 10}, {}, 3},
        {{.limit = 10, .status = "partial_success"}, {c.id}, 1},
        {{.limit = 10, .status = "running "}, {c.id, b.id, a.id}, 3},
        {{.limit = 10, .status = "Failed"}, {c.id, b.id, a.id}, 3},
        {{.limit = 10, .created_from_ms = 2000, .created_to_ms = 2000}, {b.id}, 1},
        {{.limit = 10, .created_from_ms = 3000, .created_to_ms = 1000}, {}, 0},
        {{.limit = 10, .text_query = " \u3000 "}, {c.id, b.id, a.id}, 3},
        {{.limit = 10, .text_query = "50%"}, {a.id}, 1},
        {{.limit = 10, .text_query = "A_C"}, {b.id}, 1},
        {{.limit = 10, .text_query = "MAIN"}, {a.id}, 1},
        {{.limit = 10, .text_query = "Ébène"}, {}, 0},
        {{.limit = 10, .status = "failed", .text_query = "off"}, {a.id}, 1},
        {{.limit = 0}, {}, 0},
    };
    for (auto const& [query, expected, total] : cases) {
        SCOPED_TRACE(fmt::format("offset {} limit {} status {} query {}", query.offset, query.limit, query.status.value_or("-"),
            query.text_query.value_or("-")));
        auto page = m_repository.list_tasks_filtered_page(query).value();
        EXPECT_EQ(ids(page.tasks), expected);
        EXPECT_EQ(page.total, total);
    }
}

TEST_F(TaskRepositoryTest, page_and_recent_cap_their_limit)
{
    ASSERT_TRUE(m_database
                    .with_connection([](infra::db::Connection& connection) {
                        // One recursive statement makes 10005 rows, five above the cap. The
                        // columns left out take their defaults, and without a parent id the rows
                        // are roots.
                        return connection.exec(
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10005) "
                            "INSERT INTO tasks (id, product_type, executor_type, status, input_json, created_at, updated_at) "
                            "SELECT 'task-' || i, 'p', 'local', 'queued', '{}', i, i FROM n");
                    })
                    .has_value());
    EXPECT_EQ(m_repository.list_tasks_filtered_page({.limit = 20000}).value().tasks.size(), 10000u);
    // The cap shortens the page but not the total.
    EXPECT_EQ(m_repository.list_tasks_filtered_page({.limit = 20000}).value().total, 10005);
    EXPECT_EQ(m_repository.list_tasks_recent(50000).value().size(), 10000u);
}

TEST_F(TaskRepositoryTest, child_summaries_are_chunked_below_the_parameter_limit)
{
    std::vector<Task> roots;
    for (int i = 0; i < 9; ++i) {
        roots.push_back(add(100 + i, TaskStatus::Queued, TaskRole::GroupRoot));
        add(200 + i, TaskStatus::Success, TaskRole::Child, roots.back().id);
    }
    // SQLite's parameter limit belongs to a single connection, so it is lowered on each one,
    // whichever serves the read.
    ASSERT_TRUE(m_database
                    .for_each_connection(
                        [](infra::db::Connection& connection) { sqlite3_limit(connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 4); })
                    .has_value());
    // With at most 4 parameters to a statement, nine roots need at least three queries. One query
    // naming all nine would fail, and a chunk left out would show as a root without its summary.
    ASSERT_TRUE(m_repository.fill_child_summaries(roots).has_value());
    for (auto const& root : roots)
        EXPECT_EQ(root.children, (core::ChildSummary {1, 1, 0}));
}

TEST_F(TaskRepositoryTest, reads_answer_with_committed_rows_while_a_write_transaction_is_open)
{
    auto const task = add(100, TaskStatus::Queued);
    // The update has run but is not committed, so the reads below must still find the task queued.
    velmora::testing::db::HeldWriteTransaction held(m_database, "UPDATE tasks SET status = 'running' WHERE id = ?1", {task.id});
    // The reads run on a thread of their own, so that a blocked read shows as a timeout and does
    // not hang the test.
    auto reads = std::async(std::launch::async, [&] {
        auto const page = m_service.list_tasks_filtered_page({.limit = 20});
        auto const counts = m_service.task_summary_counts();
        auto const one = m_service.get_task(task.id);
        // ASSERT cannot be used in a lambda that returns a value, so a failed read is passed on as
        // a text that does not match.
        if (!page || page->tasks.empty() || !counts || !one || !*one)
            return std::string("failed");
        return fmt::format("{} {} {} {}", core::task_status_text(page->tasks.front().status), page->total, counts->queued,
            core::task_status_text((*one)->status));
    });
    bool const answered = reads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The commit comes before the ASSERT. The future's destructor waits for its thread, so leaving
    // the test with the transaction still open could hang on a blocked read.
    held.commit();
    ASSERT_TRUE(answered);
    // In order: the status on the page, its total, the count of queued tasks, and the status of
    // the single task.
    EXPECT_EQ(reads.get(), "queued 1 1 queued");
    EXPECT_EQ(reload(task.id).status, TaskStatus::Running);
}

TEST_F(TaskRepositoryTest, roll_up_table)
{
    struct Case {
        std::vector<TaskStatus> children;
        TaskStatus status;
        float progress;
    };
    using enum TaskStatus;
    // A running child makes the root running. Otherwise any unfinished child makes it queued, even
    // if all are pending. Once all are finished, equal states give that state and a mix with a
    // success gives partial success. Progress is the share of finished children, failed and
    // canceled ones included: two of three give 2/3.
    Case const cases[] = {
        {{Success, Success, Running}, Running, 2.0f / 3.0f},
        {{Pending, Pending}, Queued, 0.0f},
        {{Success, Queued}, Queued, 0.5f},
        {{Success, Canceled}, PartialSuccess, 1.0f},
        {{Success, Failed}, PartialSuccess, 1.0f},
        {{Canceled, Canceled}, Canceled, 1.0f},
        {{Failed, Failed}, Failed, 1.0f},
        {{Success, Success}, Success, 1.0f},
    };
    for (auto const& [children, status, progress] : cases) {
        auto root = add(1, Pending, TaskRole::GroupRoot);
        std::int32_t expected_points = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            add(2 + i, children[i], TaskRole::Child, root.id, 10);
            // Just the successful children's points add up: success and failure at 10 points each
            // give the root 10, not 20.
            expected_points += children[i] == Success ? 10 : 0;
        }
        ASSERT_TRUE(m_service.update_parent_aggregation(root.id).has_value());
        auto rolled = reload(root.id);
        EXPECT_EQ(rolled.status, status);
        EXPECT_FLOAT_EQ(rolled.progress.value(), progress);
        EXPECT_EQ(rolled.points_spent, expected_points);
    }

    auto big = add(1, Pending, TaskRole::GroupRoot);
    // 2000000000 + 1000000000 is more than a signed 32-bit integer holds, so the sum stops at the
    // largest one, 2147483647, instead of wrapping round.
    add(2, Success, TaskRole::Child, big.id, 2000000000);
    add(3, Success, TaskRole::Child, big.id, 1000000000);
    ASSERT_TRUE(m_service.update_parent_aggregation(big.id).has_value());
    EXPECT_EQ(reload(big.id).points_spent, 2147483647);

    // A root without children is left as it was. Rolled up like the others it would have become
    // queued, as the root with two pending children does.
    auto lone = add(1, Pending, TaskRole::GroupRoot);
    ASSERT_TRUE(m_service.update_parent_aggregation(lone.id).has_value());
    EXPECT_EQ(reload(lone.id).status, Pending);
}

TEST_F(TaskRepositoryTest, service_changes_roll_up_into_the_root)
{
    auto root = add(1, TaskStatus::Pending, TaskRole::GroupRoot);
    auto child = add(2, TaskStatus::Pending, TaskRole::Child, root.id);
    add(3, TaskStatus::Pending, TaskRole::Child, root.id);
    // No roll-up is asked for here: the service does it as part of each change to a child.
    ASSERT_TRUE(m_service.update_progress(child.id, TaskStatus::Running, 0.5f).has_value());
    EXPECT_EQ(reload(root.id).status, TaskStatus::Running);
    ASSERT_TRUE(m_service.update_snapshot(child.id, TaskStatus::Success, 1.0f, {{"k", 1}}).has_value());
    // The other child is still pending, so the root goes from running back to queued, with one of
    // two finished, a progress of 0.5.
    EXPECT_EQ(reload(root.id).status, TaskStatus::Queued);
    EXPECT_FLOAT_EQ(reload(root.id).progress.value(), 0.5f);
    // An id without a task is no error for this call.
    EXPECT_TRUE(m_service.try_update_parent_aggregation("task-0").has_value());
}

TEST_F(TaskRepositoryTest, retry_and_cancel_act_only_from_their_statuses)
{
    using enum TaskStatus;
    for (auto status : {Success, Running, Queued, Pending}) {
        auto task = add(1, status);
        // A refused retry is a successful call that answers false, and so is one for an unknown
        // id.
        EXPECT_FALSE(m_repository.retry_task(task.id).value());
        EXPECT_EQ(reload(task.id).status, status);
    }
    EXPECT_FALSE(m_repository.retry_task("task-0").value());

    auto canceled = add(1, Canceled, TaskRole::ExecutableRoot, std::nullopt, 12);
    // Builds a canceled task that has an output, a cloud result and an error. The order matters:
    // completing a task clears its error, so the failure has to come second, and the status is set
    // back last.
    ASSERT_TRUE(m_repository.complete_task(canceled.id, {{"o", 1}}, nlohmann::json {{"c", 1}}).has_value());
    ASSERT_TRUE(m_repository.fail_task(canceled.id, "bad").has_value());
    ASSERT_TRUE(m_repository.update_task_status(canceled.id, Canceled).has_value());
    EXPECT_TRUE(m_repository.retry_task(canceled.id).value());
    auto retried = reload(canceled.id);
    EXPECT_EQ(retried.status, Pending);
    // A retry clears what the last run left behind but keeps the points already spent.
    EXPECT_FALSE(retried.output || retried.cloud_result || retried.error);
    EXPECT_EQ(retried.points_spent, 12);

    // Canceling a running or finished task succeeds without changing it, so a caller must read the
    // status to learn whether it took effect.
    for (auto status : {Running, Success}) {
        auto task = add(1, status);
        ASSERT_TRUE(m_repository.cancel_task(task.id).has_value());
        EXPECT_EQ(reload(task.id).status, status);
    }
    auto failed = add(1, Pending);
    ASSERT_TRUE(m_repository.fail_task(failed.id, "why").has_value());
    ASSERT_TRUE(m_repository.cancel_task(failed.id).has_value());
    // A failed task can still be canceled, and the reason for its failure stays.
    EXPECT_EQ(reload(failed.id).status, Canceled);
    EXPECT_EQ(reload(failed.id).error, "why");
}

TEST_F(TaskRepositoryTest, writes_keep_what_they_do_not_name)
{
    auto task = add(1, TaskStatus::Running);
    ASSERT_TRUE(m_repository.update_task_snapshot(task.id, TaskStatus::Running, 0.4f, {{"partial", true}}).has_value());
    // Failing a task sets its status and error; the progress and the partial output from the
    // snapshot stay as they were.
    ASSERT_TRUE(m_repository.fail_task(task.id, "x").has_value());
    auto failed = reload(task.id);
    EXPECT_FLOAT_EQ(failed.progress.value(), 0.4f);
    EXPECT_EQ(failed.output, (nlohmann::json {{"partial", true}}));

    ASSERT_TRUE(m_repository.update_task_cloud_result(task.id, nlohmann::json {{"r", 1}}).has_value());
    // Passing no cloud result removes the one stored just before instead of leaving it. The error
    // from the earlier failure goes as well.
    ASSERT_TRUE(m_repository.complete_task(task.id, {{"done", 1}}, std::nullopt).has_value());
    auto done = reload(task.id);
    EXPECT_EQ(done.status, TaskStatus::Success);
    EXPECT_FALSE(done.cloud_result.has_value());
    EXPECT_FALSE(done.error.has_value());
    ASSERT_TRUE(m_repository.set_task_points_spent(task.id, 9).has_value());
    EXPECT_EQ(reload(task.id).points_spent, 9);
    // No row matches this id, and a status update that changes nothing is not an error.
    EXPECT_TRUE(m_repository.update_task_status("task-0", TaskStatus::Failed).has_value());
}

TEST_F(TaskRepositoryTest, input_merge_is_shallow_and_checked)
{
    auto task = Task::create({.product_type = "p", .input = {{"keep", 1}, {"nested", {{"a", 1}}}}}).value();
    ASSERT_TRUE(m_repository.insert_task(task).has_value());
    // Only the top level is merged: "nested" is replaced as a whole, so its "a" is gone and "b"
    // alone remains. A null is stored as a value and does not remove the key.
    ASSERT_TRUE(
        m_repository.merge_task_input(task.id, {{"__cloudPointsDebited", true}, {"nested", {{"b", 2}}}, {"keep2", nullptr}}).has_value());
    EXPECT_EQ(reload(task.id).input, nlohmann::json::parse(R"({"__cloudPointsDebited":true,"keep":1,"keep2":null,"nested":{"b":2}})"));
    auto const before = reload(task.id).input;
    // A patch that is not an object, or an empty one, succeeds and leaves the input alone.
    ASSERT_TRUE(m_repository.merge_task_input(task.id, nlohmann::json::array({1})).has_value());
    ASSERT_TRUE(m_repository.merge_task_input(task.id, nlohmann::json::object()).has_value());
    EXPECT_EQ(reload(task.id).input, before);

    // Unlike the status update, a merge into a missing task is an error, as there is no input to
    // merge into.
    EXPECT_EQ(m_repository.merge_task_input("task-0", {{"a", 1}}).error().message, "task not found for input merge: task-0");
    ASSERT_TRUE(m_database
                    .with_connection([&](infra::db::Connection& connection) {
                        // Puts broken JSON in by hand to reach the parse error.
                        return connection.execute("UPDATE tasks SET input_json = 'nope' WHERE id = ?1", {task.id});
                    })
                    .has_value());
    // Only the beginning is compared, since the rest is the JSON parser's own text.
    EXPECT_TRUE(
        m_repository.merge_task_input(task.id, {{"a", 1}}).error().message.starts_with("invalid task input json for " + task.id + ": "));
}
