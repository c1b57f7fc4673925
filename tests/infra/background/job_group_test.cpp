/*
 * Checks how a group of background threads starts, stops and joins its jobs. Jobs get a stop token
 * and may wait on it with wait_for_stop or ignore it; stop_and_join returns how many it joined.
 * Copies of a group share its jobs, and the last one to go stops them. Waits of one hour stand for
 * "until stopped", so a missed wake-up shows as a hang or a failed time bound.
 */
#include "infra/background/job_group.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "support/prompt_bound.h"

namespace velmora::infra::background {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(JobGroup, stop_wakes_a_waiting_monitor_at_once)
{
    JobGroup monitors("monitors");
    std::atomic<int> passes = 0;
    // Runs a pass first and then waits, so one pass happens even if the stop comes early.
    ASSERT_TRUE(monitors.start([&](std::stop_token stop) {
        do
            ++passes;
        while (!wait_for_stop(stop, 1h));
    }));
    // Makes sure the job is running before the stop; otherwise the test could end without a
    // waiting monitor.
    while (passes == 0)
        std::this_thread::sleep_for(1ms);

    auto const stopping = Clock::now();
    EXPECT_EQ(monitors.stop_and_join(), 1u);
    EXPECT_LT(Clock::now() - stopping, velmora::testing::kPromptBound);
    // The stop ends the loop and does not count as an elapsed interval, which would have caused a
    // second pass.
    EXPECT_EQ(passes, 1);
}

TEST(JobGroup, join_waits_for_running_one_shot_jobs)
{
    JobGroup jobs("one-shot jobs");
    std::latch started(3);
    std::atomic<int> finished = 0;
    for (int index = 0; index < 3; ++index) {
        // Each ignores the stop request and runs to its end.
        ASSERT_TRUE(jobs.start([&](std::stop_token) {
            started.count_down();
            std::this_thread::sleep_for(200ms);
            ++finished;
        }));
    }
    // All three are past their start, so the join has running jobs to wait for.
    started.wait();
    EXPECT_EQ(jobs.stop_and_join(), 3u);
    EXPECT_EQ(finished, 3);
    // Joined jobs are forgotten, so a second call finds none and returns at once.
    EXPECT_EQ(jobs.stop_and_join(), 0u);
}

TEST(JobGroup, a_job_started_after_the_stop_is_refused)
{
    JobGroup jobs("preparation runs");
    bool ran = false;
    jobs.request_stop();
    auto const started = jobs.start([&](std::stop_token) { ran = true; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "preparation runs stopped: no new job starts");
    EXPECT_EQ(jobs.stop_and_join(), 0u);
    EXPECT_FALSE(ran);
}

TEST(JobGroup, the_last_copy_stops_and_joins_and_may_be_dropped_by_its_own_job)
{
    std::atomic<bool> woken = false;
    {
        JobGroup monitors("monitors");
        ASSERT_TRUE(monitors.start([&](std::stop_token stop) { woken = wait_for_stop(stop, 1h); }));
    }
    // The group's destructor has joined the job, so the flag is already set here.
    EXPECT_TRUE(woken);

    // A job holding a copy of its own group outlives every other copy.
    std::latch release(1);
    std::atomic<bool> ended = false;
    {
        JobGroup runtime("runtime jobs");
        // The captured copy keeps the group alive after the block. When this job ends, the copy
        // goes with it, and that must stop the other job without the thread trying to join itself.
        ASSERT_TRUE(runtime.start([&, runtime](std::stop_token) { release.wait(); }));
        ASSERT_TRUE(runtime.start([&](std::stop_token stop) { ended = wait_for_stop(stop, 1h); }));
    }
    release.count_down();
    // No group is left to join, so the end is polled for, with a limit.
    auto const deadline = Clock::now() + 10s;
    while (!ended && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ended);
}

TEST(JobGroup, wait_for_stop_sleeps_the_whole_time_without_a_stop)
{
    std::stop_source source;
    auto const waiting = Clock::now();
    EXPECT_FALSE(wait_for_stop(source.get_token(), 100ms));
    EXPECT_GE(Clock::now() - waiting, 100ms);
    // An empty token can never report a stop, so this just sleeps.
    EXPECT_FALSE(wait_for_stop({}, 10ms));
    source.request_stop();
    EXPECT_TRUE(wait_for_stop(source.get_token(), 1h));
}

TEST(JobGroup, a_needed_job_is_dropped_once_its_group_stops)
{
    JobGroup stopped("start-up jobs");
    stopped.request_stop();
    bool ran = false;
    // A refused start is not treated as fatal here: the call returns and the test goes on.
    start_or_exit(stopped, [&](std::stop_token) { ran = true; });
    EXPECT_EQ(stopped.stop_and_join(), 0u);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace velmora::infra::background
