/*
 * Runs real shell commands through run and checks how they start, how they are stopped and what is
 * reported. Commands write their process ids to a file, from which the test learns whom to watch.
 * Killed processes are checked by the signal that ended them, which requires orphans to be handed
 * to the test process. A stop or a non-zero exit is part of a successful result; failing to start
 * is an error.
 */
#include "infra/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <stop_token>
#include <thread>

#include <unistd.h>

#include "core/base/text.h"
#include "support/orphans.h"
#include "support/temp_dir.h"

namespace velmora::infra::child_process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::ending_signal;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::wait_for_pid_file;

class OrphansComeHere : public ::testing::Test {
protected:
    // Set up before any process is started, so that orphans left by a killed parent come to this
    // process and their ending signal can be read.
    velmora::testing::OrphanCatcher m_catcher;
    TempDir m_folder;
};

TEST_F(OrphansComeHere, a_run_dies_with_the_process_that_started_it)
{
    auto const pid_file = m_folder / "tool.pid";
    // The child plays the backend. It calls run and stays blocked there until it is killed, so it
    // gets no chance to clean up its tool.
    pid_t const backend = ::fork();
    ASSERT_GE(backend, 0);
    if (backend == 0) {
        // The shell receives the pid file's path as $0. It writes to a .part file and renames it,
        // so a reader never sees an empty file, and exec lets sleep keep the pid that was written.
        auto const ran = run(
            {"/bin/sh", {"-c", "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 300", pid_file.string()}}, Limits {300s});
        ::_exit(ran ? 0 : 1);
    }
    pid_t const tool = wait_for_pid_file(pid_file);
    ASSERT_GT(tool, 0);
    ::kill(backend, SIGKILL);
    EXPECT_EQ(ending_signal(backend), SIGKILL);
    // Nobody kills the tool directly; SIGKILL must reach it because the backend died.
    EXPECT_EQ(ending_signal(tool), SIGKILL) << "the tool outlived the backend";
}

TEST_F(OrphansComeHere, a_stop_request_kills_the_run_with_its_descendants)
{
    auto const pid_file = m_folder / "descendant.pid";
    std::stop_source stop;
    // Asks for the stop once the descendant exists, from a second thread because run blocks this
    // one. It is declared after stop and so joined before stop is destroyed.
    std::jthread requester([&] {
        if (wait_for_pid_file(pid_file) > 0)
            stop.request_stop();
    });
    // The run's own process starts nothing it waits for, so the descendant's
    // end comes here: a shell waiting for any child could take it in first.
    auto const ran = run({"/bin/sh", {"-c", "sleep 300 & echo $! > \"$0\" && exec sleep 300", pid_file.string()}},
        Limits {.time_limit = 300s, .stop = stop.get_token()});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(ran->stopped);
    EXPECT_FALSE(ran->timed_out);
    // A killed process has no exit code of its own, so none is reported.
    EXPECT_EQ(ran->exit_code, std::nullopt);
    // The pid file holds $!, the background sleep and not the process run started, so this proves
    // the whole group was killed.
    EXPECT_EQ(ending_signal(static_cast<pid_t>(std::stol(read_file(pid_file)))), SIGKILL);
}

TEST(ChildProcess, only_a_run_within_limits_leads_a_process_group_of_its_own)
{
    // Outside the terminal's group a prompt stops its program, which only a
    // time limit ends.
    Command const group_of_shell {"/bin/sh", {"-c", "echo $$; cut -d' ' -f5 /proc/$$/stat"}};
    // The command prints its pid and then field 5 of its stat file, its process group. Without
    // limits that group is the test's own.
    auto const plain = run(group_of_shell);
    ASSERT_TRUE(plain);
    EXPECT_EQ(core::split_lines(plain->standard_output).at(1), std::to_string(::getpgrp()));
    auto const limited = run(group_of_shell, Limits {60s});
    ASSERT_TRUE(limited);
    auto const lines = core::split_lines(limited->standard_output);
    // A pid equal to the group id means the process leads its own group.
    EXPECT_EQ(lines.at(0), lines.at(1));
}

TEST(ChildProcess, a_run_stopped_before_it_starts_starts_nothing)
{
    TempDir folder;
    std::stop_source stop;
    stop.request_stop();
    auto const marker = folder / "started";
    auto const ran = run({"/bin/sh", {"-c", "touch \"$0\"", marker.string()}}, Limits {.time_limit = 60s, .stop = stop.get_token()});
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->stopped);
    // The command would have created the marker at once, so its absence shows that nothing ran.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ChildProcess, starts_in_the_given_folder_with_the_environment_and_reports_exec_failures)
{
    TempDir folder;
    auto const ran
        = run({"sh", {"-c", "pwd; echo \"$CHILD_TEST_VALUE\"; exit 3"}, folder.path(), {{"CHILD_TEST_VALUE", "set"}}}, Limits {60s});
    ASSERT_TRUE(ran) << ran.error().message;
    // The temp path may contain links, while pwd may print the resolved path, so the canonical
    // form is expected.
    EXPECT_EQ(ran->standard_output, fs::canonical(folder.path()).string() + "\nset\n");
    EXPECT_EQ(ran->exit_code, 3);
    EXPECT_FALSE(ran->stopped);

    // The failed exec happens in the child, yet its error text must come back as run's own error.
    // A missing working folder gives the same text.
    auto const missing = run({folder / "missing-program"}, Limits {60s});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    auto const elsewhere = run({"sh", {"-c", "true"}, folder / "gone"}, Limits {60s});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().message, "No such file or directory");
}

TEST(ChildProcess, a_run_starts_with_default_signal_handling_and_nothing_blocked)
{
    // Whatever the spawning thread blocks or ignores, the tool sees none of it
    // (SIGPIPE in particular, which the backend ignores).
    sigset_t blocked;
    sigset_t previous;
    // Blocked signals and ignored ones are inherited across fork and exec, so without a reset the
    // tool would start with both of these settings.
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    auto const old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto const ran = run({"/bin/sh", {"-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status"}}, Limits {60s});
    // Restored before the assertions, because a failed ASSERT returns early and would leave the
    // changes to later tests.
    std::signal(SIGPIPE, old_pipe);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(ran) << ran.error().message;
    // Each mask has one bit per signal, so all zeros means that no signal is blocked or ignored.
    EXPECT_EQ(ran->standard_output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

} // namespace
} // namespace velmora::infra::child_process
