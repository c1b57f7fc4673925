/*
 * Runs cloud and local tasks through a real scheduler, worker threads and database, and checks
 * what ends up stored and which requests reached the cloud API. A test plans the cloud states,
 * stores tasks, queues their ids and then starts the workers. From there the test thread shares
 * only the database, the scheduler and the request record with them, so results are found by
 * polling. The claim and resume tests start no workers and call the scheduler directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/executor/cloud_task_fixture.h"
#include "core/scheduler.h"
#include "core/scheduler_worker.h"

namespace velmora::testing::executor {
namespace {

using core::TaskStatus;
using namespace std::chrono_literals;

class SchedulerWorkerTest : public CloudTaskFixture {
protected:
    // Called after the ids are queued, so the workers find their tasks waiting. The assertion
    // returns from this helper alone; the calling test would go on after a failed start.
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
        // Counts the sleeps, not the time spent in reload, so the real wait can run a little past
        // 20 s. On a timeout the last stored state is returned without a failure, so callers must
        // check the result themselves.
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            auto task = reload(id);
            if (done(task))
                return task;
            std::this_thread::sleep_for(50ms);
        }
        return reload(id);
    }
    // The workers use the scheduler and the fixture's database, so their threads are joined here,
    // before any member is destroyed.
    void TearDown() override
    {
        m_scheduler.close();
        m_workers.stop_and_join();
    }

    // Declared before m_workers and therefore destroyed after it.
    core::Scheduler m_scheduler {m_tasks};
    infra::background::JobGroup m_workers {"scheduler workers"};
};

TEST(SchedulerClaim, an_id_is_claimed_by_one_runner_at_a_time)
{
    TempDir folder;
    auto database = infra::db::Database::open(folder / "app.db").value();
    core::Scheduler const scheduler {core::TaskService(infra::db::TaskRepository(database))};
    EXPECT_TRUE(scheduler.claim("task-1"));
    EXPECT_FALSE(scheduler.claim("task-1"));
    EXPECT_TRUE(scheduler.claim("task-2"));
    // A release frees the id for the next claim; until then a second claim fails while other ids
    // stay free.
    scheduler.release("task-1");
    EXPECT_TRUE(scheduler.claim("task-1"));
}

TEST_F(SchedulerWorkerTest, a_doubly_queued_cloud_task_is_charged_and_submitted_once)
{
    plan({"running"});
    auto const task = add_task("cloud.main_image", {{"prompt", "p"}});
    ASSERT_TRUE(m_scheduler.enqueue(task.id).has_value());
    ASSERT_TRUE(m_scheduler.enqueue(task.id).has_value());
    start(2);
    // A task without progress counts as 0 and keeps the wait going.
    auto const stored = wait_for(task.id, [](core::Task const& t) { return t.progress.value_or(0) >= 0.75F; });
    EXPECT_EQ(stored.status, TaskStatus::Running);
    // Gives the second worker time to act on the repeated id. A second charge or submission would
    // then show in the counts below.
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

    // All three are queued while still unfinished; one is completed before the worker starts.
    for (auto const& id : {canceled.id, local_task.id, finished.id})
        ASSERT_TRUE(m_scheduler.enqueue(id).has_value());
    // Finished after it was queued: the worker skips it.
    ASSERT_TRUE(local.complete_task(finished.id, {{"done", true}}, std::nullopt).has_value());
    start(1);
    auto const stopped = wait_for(canceled.id, [](core::Task const& t) { return t.status == TaskStatus::Canceled; });
    EXPECT_EQ(stopped.status, TaskStatus::Canceled);
    // Nothing stays charged for the canceled task, although a debit request was sent.
    EXPECT_EQ(stopped.points_spent, 0);
    auto const failed = wait_for(local_task.id, [](core::Task const& t) { return t.status == TaskStatus::Failed; });
    EXPECT_EQ(failed.error.value_or(""), "input image does not exist: " + (m_root / "missing.png").string());
    EXPECT_EQ(reload(finished.id).output, (nlohmann::json {{"done", true}}));
    // Two of the three tasks are cloud tasks, so a single debit shows that the finished one was
    // never charged.
    EXPECT_EQ(requests_to("/api/points/cloud-task/debit").size(), 1u);
}

TEST_F(SchedulerWorkerTest, resume_queues_unfinished_tasks_oldest_first)
{
    plan({"running"});
    auto const first = add_task("cloud.main_image", nlohmann::json::object());
    auto const second = add_task("cloud.main_image", nlohmann::json::object());
    // Leaves the older task as an interrupted run would: Running at 0.4. Resuming must put it back
    // to Queued.
    ASSERT_TRUE(m_tasks.repository().update_task_progress(first.id, TaskStatus::Running, 0.4F).has_value());
    ASSERT_TRUE(m_scheduler.resume_incomplete_tasks().has_value());
    // With no workers running, the test thread takes the ids itself and sees their order.
    EXPECT_EQ(m_scheduler.take(), first.id);
    EXPECT_EQ(m_scheduler.take(), second.id);
    EXPECT_EQ(reload(first.id).status, TaskStatus::Queued);
}

} // namespace
} // namespace velmora::testing::executor
