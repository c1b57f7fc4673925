/*
 * Exercises the pass that brings stored cloud tasks up to date: it queries unfinished tasks in one
 * request per access token and writes back status, progress, refunds, output, library items and
 * group roots. A test first plans the statuses the fake cloud will report, then submits a task
 * through the executor, then runs a pass. That order matters, because a plan applies to tasks
 * submitted after it. The checks reread tasks from the store, since the objects in hand are copies
 * from before the pass.
 */
#include <gtest/gtest.h>

#include "core/cloud_sync/sync_pass.h"
#include "core/execution/cloud_executor.h"
#include "core/execution/cloud_task_fixture.h"

namespace velmora::testing::executor {
namespace {

using core::TaskStatus;
namespace http = infra::http;

class SyncPassTest : public CloudTaskFixture {
protected:
    // Built anew for each pass, with repositories over the same database that the fixture's own
    // helpers read.
    core::cloud_sync::SyncServices services() const
    {
        return {m_config, m_catalog, m_tasks, m_tokens, infra::db::SettingsRepository(m_database),
            infra::db::LibraryReconciliationRepository(m_database)};
    }
    // A task the executor submitted and left running.
    core::Task submitted(std::string product_type, nlohmann::json input, std::optional<std::string> parent_id = {})
    {
        auto const task = add_task(std::move(product_type), std::move(input), std::move(parent_id));
        // Going through the real executor gives the stored task the cloud id that a later pass
        // polls.
        auto const outcome = core::executor::CloudExecutor(m_config, m_catalog, m_tokens).execute(m_tasks, task);
        EXPECT_TRUE(outcome.has_value() && outcome->kind == core::executor::ExecutionOutcome::Kind::Submitted);
        // The executor cannot change this const copy, so the stored task is read again to pick up
        // what the submission recorded.
        return reload(task.id);
    }
    // The task id fills both id and last_task_id, which lets model_item find the row by task id. A
    // failed ASSERT leaves just this helper, not the calling test.
    void add_model_item(std::string const& task_id) const
    {
        ASSERT_TRUE(m_database
                        .with_connection([&](infra::db::Connection& connection) {
                            return connection.execute("INSERT INTO model_library (id, name, status, form_input_json, last_task_id, "
                                                      "created_at, updated_at) VALUES (?1, 'n', 'generating', '{}', ?1, 1, 1)",
                                {task_id});
                        })
                        .has_value());
    }
    std::string model_item(std::string const& task_id) const
    {
        // Of the two value() calls at the end, the first throws on a database error and the second
        // when there is no such row.
        return m_database
            .with_connection([&](infra::db::Connection& connection) {
                // In SQL, joining text with NULL gives NULL, so a missing message is spelled
                // <null>, which also keeps it apart from an empty one.
                return connection.query_optional_row(
                    "SELECT status || '|' || ifnull(error_message, '<null>') FROM model_library WHERE id = ?1", {task_id},
                    [](infra::db::Row const& row) { return row.text(0); });
            })
            .value()
            .value();
    }
};

TEST_F(SyncPassTest, replies_move_tasks_on_with_refunds_and_library_updates)
{
    struct Case {
        std::vector<std::string> statuses;
        nlohmann::json extra;
        TaskStatus status;
        float progress;
        std::string error;
        bool refunded;
        std::string library;
    };
    // The first status answers the submission and the second the pass's query. Queued stands at
    // 0.55 and running at 0.75; Running with a capital is not recognised and leaves 0.55. A
    // failure without a message gives the task a default text but the library item none, while a
    // cancellation does the reverse: no task error, but a text on the item.
    Case const cases[] = {
        {{"queued", "queued"}, nlohmann::json::object(), TaskStatus::Running, 0.55F, "", false, "generating|<null>"},
        {{"queued", "running"}, nlohmann::json::object(), TaskStatus::Running, 0.75F, "", false, "generating|<null>"},
        {{"queued", "Running"}, nlohmann::json::object(), TaskStatus::Running, 0.55F, "", false, "generating|<null>"},
        {{"queued", "failed"}, {{"errorMessage", "provider refused"}}, TaskStatus::Failed, 0.55F, "provider refused", true,
            "failed|provider refused"},
        {{"queued", "failed"}, nlohmann::json::object(), TaskStatus::Failed, 0.55F, "cloud task failed", true, "failed|<null>"},
        {{"queued", "canceled"}, nlohmann::json::object(), TaskStatus::Canceled, 0.55F, "", true, "failed|任务已取消"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.statuses.back());
        // The plan has to be in place before the submission below, which already takes the first
        // status.
        plan(test_case.statuses, nullptr, test_case.extra);
        auto const task = submitted("cloud.main_image", {{"prompt", "p"}});
        add_model_item(task.id);
        auto const listed = core::cloud_sync::sync_cloud_tasks(services());
        ASSERT_TRUE(listed.has_value()) << listed.error().message;

        // Tasks from earlier rounds stay in the same database and may be polled again, so the
        // checks look up this round's task by id.
        auto const stored = reload(task.id);
        EXPECT_EQ(stored.status, test_case.status);
        EXPECT_FLOAT_EQ(stored.progress.value(), test_case.progress);
        EXPECT_EQ(stored.error.value_or(""), test_case.error);
        // A submitted task costs 10 points, and a refund brings the amount spent back to 0.
        EXPECT_EQ(stored.points_spent, test_case.refunded ? 0 : 10);
        EXPECT_EQ(model_item(task.id), test_case.library);
    }
}

TEST_F(SyncPassTest, finished_tasks_are_materialised_completed_and_queried_once_per_token)
{
    auto const url = publish_image("done.png", 8, 8);
    plan({"queued", "success"}, {{"artifacts", {{{"url", url}}}}});
    auto const out = m_root / "out";
    auto const first = submitted("cloud.main_image", {{"output_dir", out.string()}, {"custom_base_name", "a"}});
    auto const second = submitted("cloud.main_image", {{"output_dir", out.string()}, {"custom_base_name", "b"}});
    add_model_item(first.id);
    // This plan affects the task submitted below; the two above keep theirs and still report
    // success.
    m_cloud.control(http::HttpMethod::Put, "/__control/tasks/plans", {{"*", {{"statuses", {"queued"}}}}});
    // A fresh token puts the next task in a group of its own, so three tasks need two queries.
    m_token = m_cloud.issue_access_token();
    auto const other_token = submitted("cloud.main_image", {{"prompt", "other"}});

    // Counted right before the pass, so that requests made during submission do not blur the
    // result.
    auto const before = requests_to("/api/tasks/query").size();
    ASSERT_TRUE(core::cloud_sync::sync_cloud_tasks(services()).has_value());
    EXPECT_EQ(requests_to("/api/tasks/query").size() - before, 2u);

    // Both tasks point at the same remote image, so the file names show that each was saved under
    // its own base name.
    for (auto const& [task, name] : {std::pair {first, "a.png"}, std::pair {second, "b.png"}}) {
        auto const stored = reload(task.id);
        EXPECT_EQ(stored.status, TaskStatus::Success);
        EXPECT_EQ(stored.output.value()["primaryPath"], (out / name).string());
        EXPECT_TRUE(stored.cloud_result.has_value());
    }
    EXPECT_EQ(model_item(first.id), "success|<null>");
    EXPECT_EQ(reload(other_token.id).status, TaskStatus::Running);
}

TEST_F(SyncPassTest, a_failing_token_group_does_not_stop_the_others)
{
    plan({"queued", "running"});
    auto const first = submitted("cloud.main_image", nlohmann::json::object());
    m_token = m_cloud.issue_access_token();
    auto const second = submitted("cloud.main_image", nlohmann::json::object());
    // The first token's query fails; the second's goes through.
    m_cloud.script({{"method", "POST"}, {"path", "/api/tasks/query"}, {"status", 401}, {"body", "expired"}});
    auto const passed = core::cloud_sync::sync_cloud_tasks(services());
    // The pass still reports the failed query to its caller, although the other group was updated.
    ASSERT_FALSE(passed.has_value());
    EXPECT_TRUE(passed.error().message.starts_with("failed to query cloud tasks: ")) << passed.error().message;
    // The braces deduce a std::initializer_list<float>, which std::count can walk. Counting one
    // task at 0.75 keeps the check independent of which group is queried first.
    auto const progress = {reload(first.id).progress.value(), reload(second.id).progress.value()};
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 0.75F), 1);
}

TEST_F(SyncPassTest, running_children_are_written_together_and_their_root_is_rolled_up)
{
    // The root has no cloud task of its own; it is inserted directly and the children refer to it
    // by id.
    auto const root = core::Task::create(
        {.product_type = "cloud.main_image", .executor_type = core::ExecutorType::Cloud, .task_role = core::TaskRole::GroupRoot});
    ASSERT_TRUE(root.has_value());
    ASSERT_TRUE(m_tasks.repository().insert_task(*root).has_value());
    struct Child {
        std::string reply;
        TaskStatus status;
        float progress;
    };
    Child const expected[] = {{"running", TaskStatus::Running, 0.75F}, {"queued", TaskStatus::Running, 0.55F}};
    std::vector<std::string> ids;
    // Each child gets its own plan just before it is submitted, so one pass sees two different
    // replies.
    for (auto const& child : expected) {
        plan({"queued", child.reply});
        ids.push_back(submitted("cloud.main_image", nlohmann::json::object(), root->id).id);
    }
    // Left behind its children, so only the pass's roll-up can move it on.
    ASSERT_TRUE(m_tasks.repository().update_task_progress(root->id, TaskStatus::Queued, 0.5F).has_value());

    ASSERT_TRUE(core::cloud_sync::sync_cloud_tasks(services()).has_value());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(expected[i].reply);
        auto const stored = reload(ids[i]);
        EXPECT_EQ(stored.status, expected[i].status);
        EXPECT_FLOAT_EQ(stored.progress.value(), expected[i].progress);
    }
    // The planted Queued and 0.5 must both be replaced. Progress becomes 0, not the children's
    // average of (0.75 + 0.55) / 2 = 0.65, so progress within a running child does not count
    // towards the root.
    auto const rolled_up = reload(root->id);
    EXPECT_EQ(rolled_up.status, TaskStatus::Running);
    EXPECT_FLOAT_EQ(rolled_up.progress.value(), 0.0F);
}

TEST_F(SyncPassTest, page_pass_polls_only_listed_running_provider_tasks)
{
    plan({"queued", "running"});
    auto const shown = submitted("cloud.main_image", nlohmann::json::object());
    auto const hidden = submitted("cloud.main_image", nlohmann::json::object());
    auto const before = requests_to("/api/tasks/query").size();

    // Blank ids are dropped, and with none left the pass must succeed without a request instead of
    // falling back to polling everything.
    ASSERT_TRUE(core::cloud_sync::sync_cloud_tasks_for_page_local_ids(services(), {" ", ""}).has_value());
    EXPECT_EQ(requests_to("/api/tasks/query").size(), before);

    // Blanks around an id are trimmed, so the padded one still finds its task.
    ASSERT_TRUE(core::cloud_sync::sync_cloud_tasks_for_page_local_ids(services(), {" " + shown.id + " "}).has_value());
    // The query carries the cloud's id from the stored output, not the local id that the page
    // passed in.
    auto const query = requests_to("/api/tasks/query").back()["json"];
    EXPECT_EQ(query, (nlohmann::json {{"taskIds", {shown.output.value()["cloudTaskId"]}}}));
    EXPECT_FLOAT_EQ(reload(shown.id).progress.value(), 0.75F);
    // The hidden task would report running as well, so staying at 0.55 shows that it was not
    // polled.
    EXPECT_FLOAT_EQ(reload(hidden.id).progress.value(), 0.55F);
}

TEST_F(SyncPassTest, a_pass_without_unfinished_cloud_tasks_sends_nothing)
{
    // Added but not submitted, so there is nothing in the cloud to ask about.
    add_task("cloud.main_image", nlohmann::json::object());
    auto const listed = core::cloud_sync::sync_cloud_tasks(services());
    ASSERT_TRUE(listed.has_value());
    // The returned list still holds the task, so it is not limited to those that were polled.
    EXPECT_EQ(listed->size(), 1u);
    EXPECT_TRUE(requests_to("/api/tasks/query").empty());
}

} // namespace
} // namespace velmora::testing::executor
