/*
 * Drives the scheduler and its worker threads with tasks from a database. It checks that a task is
 * processed once, that outcomes become stored final states, and that unfinished tasks survive a
 * stop and a restart. Most tests store a task, queue its id and start workers, then poll the
 * stored row, because the results arrive from other threads. The claim and resume tests use the
 * scheduler without workers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/execution/cloud_task_fixture.h"
#include "core/execution/local_catalog.h"
#include "core/execution/scheduler_worker.h"
#include "core/tasks/scheduler.h"
#include "support/comfyui_fake.h"
#include "support/prompt_bound.h"

namespace velmora::testing::executor {
namespace {

using core::TaskStatus;
using namespace std::chrono_literals;

class SchedulerWorkerTest : public CloudTaskFixture {
protected:
    // ASSERT_TRUE returns from this helper alone, so the test goes on after a failed start and
    // stops at its own later checks. The macro also needs the function to return void.
    void start(std::size_t workers)
    {
        ASSERT_TRUE(core::scheduler_worker::spawn_workers(m_workers, m_scheduler, workers,
            {m_config, m_catalog, m_tasks, m_tokens, infra::db::LibraryReconciliationRepository(m_database)})
                        .has_value());
    }
    // Waits until `done` holds for the stored task (at most 20 s).
    template <class Done>
    core::Task wait_for(std::string const& id, Done const& done) const
    {
        // Counts the sleeps and not the clock: 20 s in steps of 50 ms gives up to 400 reads.
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            auto task = reload(id);
            if (done(task))
                return task;
            std::this_thread::sleep_for(50ms);
        }
        // On a timeout the latest state is returned instead of an error, so the caller's own check
        // reports what was stored.
        return reload(id);
    }
    void TearDown() override
    {
        // Workers must be joined here, before the members and the base fixture they use are
        // destroyed. The stop test has already made both calls, so they have to accept being
        // repeated.
        m_scheduler.close();
        m_workers.stop_and_join();
    }

    core::Scheduler m_scheduler {m_tasks};
    // Declared after the scheduler, so it is destroyed before it.
    infra::background::JobGroup m_workers {"scheduler workers"};
};

// A claim holds until it is released and does not affect other ids.
TEST(SchedulerClaim, an_id_is_claimed_by_one_runner_at_a_time)
{
    TempDir folder;
    auto database = infra::db::Database::open(folder / "app.db").value();
    core::Scheduler const scheduler {core::TaskService(infra::db::TaskRepository(database))};
    EXPECT_TRUE(scheduler.claim("task-1"));
    EXPECT_FALSE(scheduler.claim("task-1"));
    EXPECT_TRUE(scheduler.claim("task-2"));
    scheduler.release("task-1");
    EXPECT_TRUE(scheduler.claim("task-1"));
}

TEST_F(SchedulerWorkerTest, a_doubly_queued_cloud_task_is_charged_and_submitted_once)
{
    plan({"running"});
    auto const task = add_task("cloud.main_image", {{"prompt", "p"}});
    ASSERT_TRUE(m_scheduler.enqueue(task.id).has_value());
    // The same id is queued twice for two workers, so both can pick it up at the same time; the
    // claim has to hold one of them back.
    ASSERT_TRUE(m_scheduler.enqueue(task.id).has_value());
    start(2);
    auto const stored = wait_for(task.id, [](core::Task const& t) { return t.progress.value_or(0) >= 0.75F; });
    EXPECT_EQ(stored.status, TaskStatus::Running);
    // Gives the second queue entry time to cause another debit or submission before the requests
    // are counted.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(requests_to("/api/points/cloud-task/debit").size(), 1u);
    EXPECT_EQ(requests_to("/api/tasks").size(), 1u);
}

TEST_F(SchedulerWorkerTest, outcomes_become_final_states_and_finished_tasks_are_skipped)
{
    plan({"canceled"});
    auto const canceled = add_task("cloud.main_image", nlohmann::json::object());
    auto const local = m_tasks.repository();
    auto local_task
        = core::Task::create({.product_type = "local.white.background", .input = {{"image", (m_root / "missing.png").string()}}}).value();
    ASSERT_TRUE(local.insert_task(local_task).has_value());
    auto const finished = add_task("cloud.main_image", nlohmann::json::object());

    for (auto const& id : {canceled.id, local_task.id, finished.id})
        ASSERT_TRUE(m_scheduler.enqueue(id).has_value());
    // Finished after it was queued: the worker skips it.
    ASSERT_TRUE(local.complete_task(finished.id, {{"done", true}}, std::nullopt).has_value());
    // The workers start after all the queueing and after complete_task(), so the finished task is
    // certain to be complete when its id is taken.
    start(1);
    auto const stopped = wait_for(canceled.id, [](core::Task const& t) { return t.status == TaskStatus::Canceled; });
    EXPECT_EQ(stopped.status, TaskStatus::Canceled);
    // A debit was requested for this task, as the count at the end shows, yet after the
    // cancellation it has no points recorded as spent.
    EXPECT_EQ(stopped.points_spent, 0);
    auto const failed = wait_for(local_task.id, [](core::Task const& t) { return t.status == TaskStatus::Failed; });
    // The executor's error text is stored unchanged as the error of the failed task.
    EXPECT_EQ(failed.error.value_or(""), "input image does not exist: " + (m_root / "missing.png").string());
    EXPECT_EQ(reload(finished.id).output, (nlohmann::json {{"done", true}}));
    EXPECT_EQ(requests_to("/api/points/cloud-task/debit").size(), 1u);
}

TEST_F(SchedulerWorkerTest, a_stop_during_a_local_run_leaves_the_task_and_the_queue_to_the_next_start)
{
    // The local run gets its own folder tree, configuration and catalog under "local"; the tasks
    // still go through the fixture's database and scheduler.
    ComfyUiFake comfyui {m_root / "local/runtime/comfyui"};
    auto config = config_under(m_root / "local", comfyui.base_url() + "/");
    config.comfyui_poll_interval_ms = 30;
    // Ten minutes is far longer than the test, so the run ends through the stop and not through
    // its timeout.
    config.comfyui_timeout_ms = 600000;
    // The workflow's only output holds no image: the run waits for one.
    auto const workflow = nlohmann::json {{"prompt", {{"7", {{"class_type", "FakeTextOutput"}, {"inputs", nlohmann::json::object()}}}}}};
    auto const catalog = install_local_catalog(config, {}, workflow.dump());
    auto const image = m_root / "in/shoe.png";
    save_image(solid(4, 4), image);
    std::vector<core::Task> tasks;
    // There is one worker for two tasks, so the second is still in the queue while the first one
    // waits.
    for (int index = 0; index < 2; ++index) {
        tasks.push_back(core::Task::create({.product_type = std::string(kLocalProductType), .input = {{"image", image.string()}}}).value());
        ASSERT_TRUE(m_tasks.repository().insert_task(tasks.back()).has_value());
        ASSERT_TRUE(m_scheduler.enqueue(tasks.back().id).has_value());
    }
    ASSERT_TRUE(core::scheduler_worker::spawn_workers(
        m_workers, m_scheduler, 1, {config, catalog, m_tasks, m_tokens, infra::db::LibraryReconciliationRepository(m_database)}));
    // 0.65 is the progress stored while the run waits for an output image, so reaching it means
    // that the worker is inside the polling loop when the stop comes.
    auto const waiting = wait_for(tasks[0].id, [](core::Task const& t) { return t.progress.value_or(0) >= 0.65F; });
    ASSERT_EQ(waiting.progress, 0.65F);

    auto const stopping = std::chrono::steady_clock::now();
    m_scheduler.close();
    EXPECT_EQ(m_workers.stop_and_join(), 1u);
    // The stop has to cut the wait short; sitting out the timeout would exceed this bound by far.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, velmora::testing::kPromptBound);
    auto const cut_off = reload(tasks[0].id);
    // A stop is not a failure: the task keeps its Running state and progress and gets no error,
    // which leaves it among the unfinished tasks that a resume queues again.
    EXPECT_EQ(cut_off.status, TaskStatus::Running);
    EXPECT_EQ(cut_off.progress, 0.65F);
    EXPECT_FALSE(cut_off.error.has_value());
    EXPECT_EQ(reload(tasks[1].id).status, TaskStatus::Queued);
}

TEST_F(SchedulerWorkerTest, resume_queues_unfinished_tasks_oldest_first)
{
    plan({"running"});
    auto const first = add_task("cloud.main_image", nlohmann::json::object());
    auto const second = add_task("cloud.main_image", nlohmann::json::object());
    // Makes the older task look like one cut off in mid-run. Resuming puts it back to Queued,
    // ahead of the younger one.
    ASSERT_TRUE(m_tasks.repository().update_task_progress(first.id, TaskStatus::Running, 0.4F).has_value());
    ASSERT_TRUE(m_scheduler.resume_incomplete_tasks().has_value());
    // No workers run here, so the test takes the ids itself and sees their order.
    EXPECT_EQ(m_scheduler.take(), first.id);
    EXPECT_EQ(m_scheduler.take(), second.id);
    EXPECT_EQ(reload(first.id).status, TaskStatus::Queued);
}

} // namespace
} // namespace velmora::testing::executor
