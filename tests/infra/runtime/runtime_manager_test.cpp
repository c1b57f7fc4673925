/*
 * Exercises the runtime manager from reading its log and event files up to launching, watching,
 * restarting and shutting down a server process. The plain tests need at most a temporary folder,
 * while the status-refresh test puts a loopback server in the way of the health probes to hold one
 * open. The fixture tests adjust a config over a shared fake bundle, create a manager from it and
 * judge it by its status and events, the interpreter's call log and whether the base URL answers.
 * Config changes have to come before make(), which builds the manager from the config as it then
 * stands.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "infra/runtime/runtime_manager.h"
#include "infra/runtime/runtime_texts.h"
#include "support/comfyui_fake.h"
#include "support/prompt_bound.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::read_file;
using velmora::testing::read_json_lines;
using velmora::testing::TempDir;
using velmora::testing::wait_until;
using velmora::testing::write_file;

TEST(RuntimeLogTail, KeepsTheLastEightyLines)
{
    TempDir root;
    std::string hundred;
    std::string expected;
    for (int line = 1; line <= 100; ++line) {
        hundred += "line " + std::to_string(line) + "\r\n";
        if (line > 20)
            expected += (expected.empty() ? "" : "\n") + ("line " + std::to_string(line));
    }
    struct Case {
        char const* content; // nullptr: no file
        std::string expected;
    };
    // A lone newline is one blank line, which joins to nothing and so gets the text for an empty
    // file. Three newlines are three blank lines, joined by two newlines, and that tail is
    // returned as it is.
    for (auto const& [content, tail] : std::vector<Case> {{nullptr, "日志文件尚未生成。"}, {"", "日志文件为空。"}, {"\n", "日志文件为空。"},
             {"\n\n\n", "\n\n"}, {hundred.c_str(), expected}}) {
        auto const path = root / "log.txt";
        // The cases share one path, so each starts without a file and the nullptr case holds
        // wherever it stands in the list.
        fs::remove(path);
        if (content)
            write_file(path, content);
        EXPECT_EQ(read_tail(path).value(), tail);
    }
}

TEST(RuntimeEvents, FileGivesItsLastFortyLinesAndSkipsTheRest)
{
    TempDir root;
    std::string text;
    for (int index = 0; index < 50; ++index) {
        if (index % 10 == 9)
            text += "\n";
        else if (index == 48)
            text += "{\"timestamp\":1,\"level\":\"fatal\",\"kind\":\"k\",\"message\":\"m\"}\n";
        else
            text += json::write_json(RuntimeEvent {static_cast<std::uint64_t>(index), RuntimeEventLevel::Warn, "k", "m"}).dump() + "\n";
    }
    write_file(root / "events.jsonl", text);
    auto events = read_event_file(root / "events.jsonl").value();
    // Lines 11 to 50: four blank, one with an unknown level.
    ASSERT_EQ(events.size(), 35u);
    // The window is counted before blank lines are skipped, so it starts at index 10; dropping the
    // five blanks first would leave 45 lines and a window from index 5. At the other end index 49
    // is blank and index 48 has the unknown level, which leaves 47.
    EXPECT_EQ(events.front().timestamp, 10u);
    EXPECT_EQ(events.back().timestamp, 47u);
}

// A loopback server that answers every health probe 503, holding the first
// one until released: a status refresh is held between its read of the record
// and its write-back.
class HeldHealthServer {
public:
    HeldHealthServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and bind() lets the kernel pick a free one; getsockname() then
        // reads back which.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("health server: cannot listen");
        m_port = ntohs(address.sin_port);
        // Started last, because serve() uses m_listener without a lock and needs it already
        // listening.
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: serve() may be blocked on the held probe, so it is released before the
    // join, and it sees m_stop at the latest after one 50 ms poll. The listener is closed only
    // when no thread can still be polling it.
    ~HeldHealthServer()
    {
        release();
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    HeldHealthServer(HeldHealthServer const&) = delete;
    HeldHealthServer& operator=(HeldHealthServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    // Whether the first probe has arrived; the bound only ends a broken run.
    bool wait_for_first_probe() { return m_first_arrived.get_future().wait_for(120s) == std::future_status::ready; }
    // Can be called repeatedly: the exchange lets one caller through, since a second set_value()
    // on the promise would throw. The destructor relies on this when a test has already released
    // the probe.
    void release()
    {
        if (!m_released.exchange(true))
            m_release.set_value();
    }

private:
    // One thread handles one connection at a time, so while the first probe is held, later ones
    // wait in the listen backlog and are answered after the release.
    void serve()
    {
        auto held = m_release.get_future();
        bool first = true;
        while (!m_stop) {
            pollfd ready {m_listener, POLLIN, 0};
            // The time-out brings the loop back to its m_stop check even when no client connects.
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int const connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[1024];
            // Reads up to the blank line that ends the request headers, which may arrive in
            // several pieces. Closing with unread input could reset the connection and lose the
            // answer.
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto const got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // exchange() yields true for the first connection alone. The arrival is announced
            // before the wait, so the test can act while this probe is still open.
            if (std::exchange(first, false)) {
                m_first_arrived.set_value();
                held.wait();
            }
            std::string_view const answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::write(connection, answer.data(), answer.size());
            ::close(connection);
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    // Fulfilled once the first request has been read. A promise hands out its future only once, so
    // wait_for_first_probe() may be called once per server.
    std::promise<void> m_first_arrived;
    std::promise<void> m_release;
    std::atomic<bool> m_released {false};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

TEST(RuntimeStatusRefresh, AStartEndingDuringTheProbesIsNotOverwrittenAndIsRestarted)
{
    TempDir root;
    HeldHealthServer server;
    // Nothing installed and no bundle to install: a start fails at once.
    auto config = velmora::testing::runtime_test_config(root.path(), server.port());
    // With no cooldown, nothing delays the automatic restart that the test counts below.
    config.runtime.restart_cooldown_ms = 0;
    auto manager = ComfyRuntimeManager::create(config, {}).value();

    // On a thread of its own, because status() stays blocked in the held probe while this thread
    // makes the start fail.
    auto refresh = std::async(std::launch::async, [&] { return manager->status(); });
    // Fixes the order: from here on the refresh has read the old record and is inside its probe,
    // so the start below changes the record behind its back.
    ASSERT_TRUE(server.wait_for_first_probe());
    auto const started = manager->ensure_started();
    ASSERT_FALSE(started);
    server.release();

    // The refresh answers with the failed start, and the automatic restart
    // that follows a failure has run (and failed the same way).
    auto const refreshed = refresh.get().value();
    EXPECT_EQ(refreshed.state, RuntimeState::Failed);
    EXPECT_EQ(refreshed.bootstrap_step, RuntimeBootstrapStep::Failed);
    EXPECT_EQ(refreshed.message, started.error().message);
    EXPECT_EQ(refreshed.restart_count, 1u);
    // A second refresh checks the stored record as well as the answer of the first: a stale
    // write-back would show up here.
    auto const later = manager->status().value();
    EXPECT_EQ(later.state, RuntimeState::Failed);
    EXPECT_EQ(later.message, started.error().message);
}

TEST(HealthProbePause, IsAQuarterOfTheWaitWithinTwentyMillisecondsAndTheInterval)
{
    struct Case {
        int waited_ms;
        int interval_ms;
        int pause_ms;
    };
    // The quarter is first raised to 20 ms and then capped by the interval: 60 ms waited gives 15,
    // so 20; 900 gives 225; 60000 gives 15000, so 250. The cap wins over the floor, which is why
    // an interval of 5 ms gives 5 even at the start.
    for (auto const& [waited, interval, pause] : std::vector<Case> {{0, 250, 20}, {60, 250, 20}, {200, 250, 50}, {900, 250, 225},
             {1000, 250, 250}, {60000, 250, 250}, {400, 1000, 100}, {8000, 1000, 1000}, {0, 5, 5}, {1000, 5, 5}}) {
        EXPECT_EQ(health_probe_pause(std::chrono::milliseconds(waited), std::chrono::milliseconds(interval)).count(), pause)
            << waited << " ms waited, interval " << interval;
    }
}

// A manager over the fake runtime bundle, installed by its first start.
class Supervision : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.set("VITE_APP_I18N_ENABLED", "1");
        m_config = velmora::testing::managed_bundle_config(m_root.path(), velmora::testing::shared_fake_runtime_bundle());
    }
    // Also keeps the manager in m_manager, which transitions() reads. A test that wants the
    // manager destroyed must drop both its own pointer and this one.
    std::shared_ptr<ComfyRuntimeManager> make(std::map<std::string, std::string> overrides = {})
    {
        m_manager = ComfyRuntimeManager::create(m_config, std::move(overrides)).value();
        return m_manager;
    }
    // Picks the server launches out of the interpreter's call log by their first argument after
    // argv[0]. Other interpreter runs land in the same log and must not be counted.
    std::vector<nlohmann::json> server_launches() const
    {
        std::vector<nlohmann::json> launches;
        for (auto& call : read_json_lines(velmora::testing::managed_env_dir(m_config) / "python-calls.jsonl")) {
            if (call["argv"].size() > 1 && call["argv"][1] == "--listen")
                launches.push_back(call);
        }
        return launches;
    }
    // The health probes the managed server has answered so far, each with
    // its status.
    std::vector<int> health_probe_answers() const
    {
        auto const client = http::runtime_health_client().value();
        // The fake server lists the requests it has received, with the status it gave each, so
        // this needs the server to be running. Only the /system_stats entries are kept, in the
        // order listed.
        auto const response = client.send({http::HttpMethod::Get, m_config.comfyui_base_url + "/__control/requests"}).value();
        std::vector<int> answers;
        for (auto const& request : nlohmann::json::parse(response.body)) {
            if (request["path"] == "/system_stats")
                answers.push_back(request["status"].get<int>());
        }
        return answers;
    }
    // Gives each event as its level and its message up to " message=", so tests compare states and
    // steps without the free text. A message without that part is kept whole, as find() then
    // returns npos.
    std::vector<std::string> transitions() const
    {
        std::vector<std::string> seen;
        auto const events = m_manager->read_events().value();
        for (auto const& event : events)
            seen.push_back(std::string(event.level == RuntimeEventLevel::Error ? "error "
                                   : event.level == RuntimeEventLevel::Warn    ? "warn "
                                                                               : "info ")
                + event.message.substr(0, event.message.find(" message=")));
        return seen;
    }

    // Members are destroyed in reverse order, so the manager goes first, while its folder still
    // exists.
    velmora::testing::ScopedEnv m_env;
    TempDir m_root;
    config::AppConfig m_config;
    std::shared_ptr<ComfyRuntimeManager> m_manager;
};

TEST_F(Supervision, StartsWithEventsAndRestartsAfterAnExternalKill)
{
    auto manager = make();
    EXPECT_EQ(manager->status().value().state, RuntimeState::Preparing);
    ASSERT_TRUE(manager->ensure_started()) << manager->status()->message.value_or("");
    auto ready = manager->status().value();
    EXPECT_EQ(ready.state, RuntimeState::Ready);
    EXPECT_TRUE(ready.managed);
    EXPECT_EQ(ready.message, "本地 ComfyUI 已由应用托管启动");
    EXPECT_EQ(ready.runtime_version, "0.1.0");
    EXPECT_EQ(ready.install_mode, "managed_bundle");
    // The comparison is exact, so it also shows that the status calls before and after the start
    // recorded no events of their own.
    EXPECT_EQ(transitions(),
        (std::vector<std::string> {"warn runtime_state=preparing bootstrap_step=ensuring_runtime",
            "warn runtime_state=preparing bootstrap_step=starting_process",
            "warn runtime_state=preparing bootstrap_step=waiting_healthcheck", "info runtime_state=ready bootstrap_step=ready"}));

    // An outside SIGKILL: the next refresh notices and restarts.
    auto const pid = manager->managed_pid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // kill() returns before the process is gone, and a refresh made too early could still find the
    // old server answering.
    ASSERT_TRUE(wait_until([&] { return !velmora::testing::comfyui_answers(m_config.comfyui_base_url); }));
    // This one call notices the loss, restarts the server and waits for it, so its answer already
    // shows the new server ready.
    auto restarted = manager->status().value();
    EXPECT_EQ(restarted.restart_count, 1u);
    EXPECT_EQ(restarted.state, RuntimeState::Ready);
    EXPECT_TRUE(restarted.healthy);
    EXPECT_TRUE(restarted.last_restart_attempt_at);
    EXPECT_EQ(server_launches().size(), 2u);
    EXPECT_NE(manager->managed_pid(), pid);
    auto const events = manager->read_events().value();
    EXPECT_TRUE(std::ranges::any_of(events, [](RuntimeEvent const& event) { return event.kind == "runtime_auto_restart"; }));

    auto logs = manager->read_logs().value();
    EXPECT_EQ(logs.stderr_path, (m_root / "data" / "logs" / "comfyui.stderr.log").string());
    EXPECT_EQ(logs.events_log_path, (m_root / "data" / "logs" / "runtime-events.jsonl").string());
}

TEST_F(Supervision, FailedAttemptsSayWhy)
{
    write_file(m_root / "exits.py", "import sys\nsys.exit(3)\n");
    // A run with --help ends at once; any other run stays alive without ever listening, so only
    // the health wait can end it.
    write_file(m_root / "silent.py", "import sys, time\nif '--help' not in sys.argv:\n    time.sleep(30)\n");
    m_config.runtime.startup_retry_attempts = 0;
    fs::copy(velmora::testing::shared_fake_runtime_bundle().tree() / "envs" / "comfyui-default", m_root / "external",
        fs::copy_options::recursive);
    struct Case {
        char const* main;
        std::uint64_t timeout_ms;
        std::string error;
    };
    // The exiting server has time to exit even on a loaded machine.
    for (auto const& [main, timeout_ms, error] : std::vector<Case> {
             {"exits.py", 20000, "managed ComfyUI process exited before ready: exit status: 3"},
             {"silent.py", 500, "timed out waiting for managed ComfyUI runtime at " + m_config.comfyui_base_url},
         }) {
        // The limits serve opposite ends: 500 ms runs out long before the 30 s sleep does, while
        // 20 s is only an upper bound that the exit should beat.
        m_config.runtime.startup_timeout_ms = timeout_ms;
        // A copy of the bundle's interpreter, whose numpy/torch stack is healthy.
        m_config.runtime.python_path = (m_root / "external" / "bin" / "python").string();
        m_config.runtime.comfyui_main_path = (m_root / main).string();
        auto manager = make();
        auto started = manager->ensure_started();
        ASSERT_FALSE(started) << main;
        EXPECT_EQ(started.error().message, error);
        auto status = manager->status().value();
        EXPECT_EQ(status.state, RuntimeState::Failed);
        EXPECT_EQ(status.message, error);
        // The silent script could sleep on for most of its 30 s, so this shows that a timed-out
        // start does not keep its process as a child.
        EXPECT_FALSE(manager->holds_child());
        // External overrides and an unmanaged failure: no automatic restart.
        EXPECT_EQ(status.restart_count, 0u);
    }
}

TEST_F(Supervision, ForeignServerIsReusedOrReplaced)
{
    velmora::testing::ComfyUiFake foreign(m_root / "foreign");
    // Takes the port after the last colon of the URL, so the manager is configured for the very
    // port the foreign server occupies.
    m_config.runtime.comfyui_port = static_cast<std::uint16_t>(std::stoi(foreign.base_url().substr(foreign.base_url().rfind(':') + 1)));
    m_config.comfyui_base_url = foreign.base_url();

    m_config.runtime.autostart_comfyui = false;
    auto reusing = make();
    ASSERT_TRUE(reusing->ensure_started());
    auto reused = reusing->status().value();
    EXPECT_EQ(reused.state, RuntimeState::Ready);
    EXPECT_FALSE(reused.managed);
    EXPECT_EQ(reused.message, "已复用现有 ComfyUI（未启用 autostart）");
    EXPECT_TRUE(server_launches().empty());
    // Both pointers have to go, since make() kept a second one; the manager is destroyed only at
    // the second reset.
    reusing.reset();
    m_manager.reset();
    // Released without a child of its own: the foreign server is left alone.
    EXPECT_TRUE(velmora::testing::comfyui_answers(foreign.base_url()));

    m_config.runtime.autostart_comfyui = true;
    auto owning = make();
    ASSERT_TRUE(owning->ensure_started()) << owning->status()->message.value_or("");
    // The same port answered for the foreign server until now, so with autostart on the manager
    // puts its own server there instead of reusing what it finds.
    EXPECT_TRUE(owning->status()->managed);
    EXPECT_EQ(server_launches().size(), 1u);
    EXPECT_TRUE(owning->holds_child());
}

TEST_F(Supervision, RetryIsSingleFlightAndCarriesNewEnvironment)
{
    auto manager = make({{"FROM_PACKAGE", "1"}});
    ASSERT_TRUE(manager->ensure_started());
    // Replaces the whole set and does not merge: FROM_PACKAGE must be gone from the second launch.
    // The running server keeps the environment it was launched with.
    manager->replace_env_overrides({{"FROM_CLOUD", "2"}});
    background::JobGroup retries("runtime jobs");
    manager->spawn_retry_start_background(retries);
    manager->spawn_retry_start_background(retries);
    // Ready alone would prove nothing, as the first server is ready until the retry stops it; the
    // second launch has to be in the log too.
    ASSERT_TRUE(wait_until([&] { return server_launches().size() == 2 && manager->status()->state == RuntimeState::Ready; }, 30s));
    // Gives a wrongly queued second retry time to launch a third server before the log is read for
    // good.
    std::this_thread::sleep_for(500ms);
    auto const launches = server_launches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0]["env"]["FROM_PACKAGE"], "1");
    EXPECT_FALSE(launches[1]["env"].contains("FROM_PACKAGE"));
    EXPECT_EQ(launches[1]["env"]["FROM_CLOUD"], "2");
}

TEST_F(Supervision, AStartOnDefaultPacingProbesOftenEnoughToSeeTheServerReadySoon)
{
    // Puts the built-in default in place of the interval from the test config, since the default
    // pacing is what is measured here.
    m_config.runtime.healthcheck_interval_ms = config::RuntimeConfig {}.healthcheck_interval_ms;
    EXPECT_LE(m_config.runtime.healthcheck_interval_ms, 250u);
    // The server refuses its health probes for 1.5 s after it starts.
    auto manager = make({{"FAKE_COMFYUI_UNREADY_MS", "1500"}});
    ASSERT_TRUE(manager->ensure_started()) << manager->status()->message.value_or("");
    auto const answers = health_probe_answers();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), 200);
    auto const refused = std::ranges::count(answers, 503);
    // All answers but the last are refusals, so the start stopped probing at the first 200.
    EXPECT_EQ(refused + 1, static_cast<long>(answers.size()));
    // A probe a second would have seen the server unready at most twice; the
    // pauses never drop below 20 ms.
    EXPECT_GE(refused, 5);
    // With pauses of 20 ms up to 80 ms waited, then a quarter of the wait, then 250 ms from one
    // second on, 1.5 s has room for about 18 probes; a server slow to listen answers fewer.
    EXPECT_LE(refused, 30);
}

TEST_F(Supervision, ARetryDuringAStartWaitsForItInsteadOfStoppingItsServer)
{
    // One attempt: a start whose server was stopped under it would run into
    // its time-out and fail.
    m_config.runtime.startup_retry_attempts = 1;
    struct Case {
        bool environment_changes;
        std::size_t launches;
    };
    // With an unchanged environment the retry is content with the server of the running start, so
    // one launch is enough. After a change that server has the old environment, and a second
    // launch must follow.
    for (auto const& [environment_changes, launches] : std::vector<Case> {{false, 1}, {true, 2}}) {
        // Both cases log to the same environment folder, so the calls of the earlier case would be
        // added to this one's count. Removing a file that is not there yet is no error.
        fs::remove(velmora::testing::managed_env_dir(m_config) / "python-calls.jsonl");
        auto manager = make({{"FAKE_COMFYUI_UNREADY_MS", "1000"}});
        auto first = std::async(std::launch::async, [&] { return manager->ensure_started(); });
        // A held child means that the server is launched; its second of refusals then keeps the
        // start waiting while the retry arrives.
        ASSERT_TRUE(wait_until([&] { return manager->holds_child(); }, 30s));
        if (environment_changes)
            manager->replace_env_overrides({{"FAKE_COMFYUI_UNREADY_MS", "1000"}, {"FROM_CLOUD", "1"}});
        auto const retried = manager->retry_start();
        ASSERT_TRUE(retried) << retried.error().message;
        auto const started = first.get();
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ(retried->state, RuntimeState::Ready);
        EXPECT_EQ(server_launches().size(), launches) << environment_changes;
        // The next case uses the same port and call log, so this case's server must be gone before
        // it begins.
        ASSERT_TRUE(manager->shutdown_completely());
    }
}

TEST_F(Supervision, AStackFoundBrokenBesideTheStartIsRepairedAndTheServerStartedAgain)
{
    auto manager = make();
    ASSERT_TRUE(manager->ensure_started());
    manager->stop_managed_process();
    auto const env = velmora::testing::managed_env_dir(m_config);
    // The start below meets a broken stack in an environment that was already installed and used,
    // and must leave this file saying healthy again.
    write_file(env / "stack-state", "broken");
    ASSERT_TRUE(manager->ensure_started()) << manager->status()->message.value_or("");
    EXPECT_EQ(read_file(env / "stack-state"), "healthy");
    // Each logged pip call is its argument list; --force-reinstall tells the repair from other
    // installs.
    auto const repairs = std::ranges::count_if(read_json_lines(env / "pip-calls.jsonl"),
        [](nlohmann::json const& call) { return std::ranges::find(call, "--force-reinstall") != call.end(); });
    EXPECT_EQ(repairs, 1);
    // The first start, the one beside the check, and the one after the repair.
    EXPECT_EQ(server_launches().size(), 3u);
    EXPECT_TRUE(manager->holds_child());
    EXPECT_TRUE(velmora::testing::comfyui_answers(m_config.comfyui_base_url));
}

TEST_F(Supervision, SuppressedStartIsRefused)
{
    auto manager = make();
    manager->set_autostart_suppressed(true);
    auto refused = manager->ensure_started();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "本地 AI 引擎未安装，请从顶栏安装后再启动");
    auto status = manager->status().value();
    // The refusal is not kept as a failure: the state is Skipped, and the status text differs from
    // the error the caller got.
    EXPECT_EQ(status.state, RuntimeState::Skipped);
    EXPECT_EQ(status.bootstrap_step, RuntimeBootstrapStep::NotInstalled);
    EXPECT_EQ(status.message, "未安装本地 AI 引擎，可从顶栏下载安装");
    EXPECT_TRUE(server_launches().empty());
}

TEST_F(Supervision, ShutdownAtExitRunsOnce)
{
    auto manager = make();
    ASSERT_TRUE(manager->ensure_started());
    ASSERT_TRUE(manager->shutdown_at_exit());
    EXPECT_FALSE(manager->holds_child());
    EXPECT_FALSE(velmora::testing::comfyui_answers(m_config.comfyui_base_url));
    // Counted after the first shutdown, so an equal count later shows that the second call
    // succeeds without recording anything more.
    auto const events = manager->read_events().value().size();
    ASSERT_TRUE(manager->shutdown_at_exit());
    EXPECT_EQ(manager->read_events().value().size(), events);
}

TEST_F(Supervision, TheExitShutdownEndsAStartStillWaitingForHealth)
{
    write_file(m_root / "silent.py", "import sys, time\nif '--help' not in sys.argv:\n    time.sleep(600)\n");
    fs::copy(velmora::testing::shared_fake_runtime_bundle().tree() / "envs" / "comfyui-default", m_root / "external",
        fs::copy_options::recursive);
    m_config.runtime.python_path = (m_root / "external" / "bin" / "python").string();
    m_config.runtime.comfyui_main_path = (m_root / "silent.py").string();
    // Each attempt would wait ten minutes for a health answer that never comes.
    m_config.runtime.startup_retry_attempts = 3;
    m_config.runtime.startup_timeout_ms = 600000;
    auto manager = make();
    auto start = std::async(std::launch::async, [&] { return manager->ensure_started(); });
    // Makes sure the shutdown meets a start that has launched its process, not one that has yet to
    // begin.
    ASSERT_TRUE(wait_until([&] { return manager->holds_child(); }, 30s));

    ASSERT_TRUE(manager->shutdown_at_exit());
    // The start must return within the bound although its own time-out is ten minutes, so it is
    // the shutdown that ends the wait.
    ASSERT_EQ(start.wait_for(velmora::testing::kPromptBound), std::future_status::ready);
    auto const started = start.get();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, kErrorShutDownForExit);
    // No later attempt launched another server.
    EXPECT_FALSE(manager->holds_child());
    EXPECT_EQ(manager->status().value().state, RuntimeState::Failed);
}

TEST_F(Supervision, NoSecondRestartWithinTheCooldown)
{
    // The cooldown is not counted from the first start: the first kill comes soon after it and is
    // still followed by a restart. Only the second kill falls within the minute.
    m_config.runtime.restart_cooldown_ms = 60000;
    auto manager = make();
    ASSERT_TRUE(manager->ensure_started());
    // Needs a running child, as it dereferences the pid. A failed ASSERT in here leaves only the
    // lambda, not the test.
    auto kill_server = [&] {
        ::kill(*manager->managed_pid(), SIGKILL);
        ASSERT_TRUE(wait_until([&] { return !velmora::testing::comfyui_answers(m_config.comfyui_base_url); }));
    };
    kill_server();
    // The polling itself drives the restart through status(). The new server must also answer,
    // because the second kill needs its pid.
    ASSERT_TRUE(wait_until(
        [&] { return manager->status().value().restart_count == 1u && velmora::testing::comfyui_answers(m_config.comfyui_base_url); }));
    kill_server();
    // The watcher may first see the server unreachable, then its process gone.
    std::string const exited = "应用托管的 ComfyUI 进程已退出，等待自动恢复或手动重试。";
    EXPECT_TRUE(wait_until([&] { return manager->status().value().message == exited; }));
    auto const waiting = manager->status().value();
    EXPECT_EQ(waiting.restart_count, 1u);
    EXPECT_EQ(waiting.state, RuntimeState::Failed);
    EXPECT_EQ(waiting.message, exited);
    EXPECT_EQ(server_launches().size(), 2u);
}

TEST_F(Supervision, AHeldServerStaysStoppedUntilTheHoldEnds)
{
    auto manager = make();
    ASSERT_TRUE(manager->ensure_started());
    {
        // The hold lasts as long as this object, so the end of the block lifts it.
        auto const hold = manager->hold_auto_restart();
        manager->stop_managed_process();
        // Without the hold this refresh would bring the server back, as the first one after the
        // block does.
        auto const stopped = manager->status().value();
        EXPECT_EQ(stopped.state, RuntimeState::Failed);
        EXPECT_EQ(stopped.restart_count, 0u);
        EXPECT_FALSE(velmora::testing::comfyui_answers(m_config.comfyui_base_url));
    }
    auto const recovered = manager->status().value();
    EXPECT_EQ(recovered.restart_count, 1u);
    EXPECT_EQ(recovered.state, RuntimeState::Ready);
    EXPECT_EQ(server_launches().size(), 2u);
}

TEST_F(Supervision, KeepsTheNewestHundredEventsInMemory)
{
    auto manager = make();
    // Adds 101 events, 0 to 100, one more than is kept, so event 0 drops out.
    for (int index = 0; index <= 100; ++index)
        (void)manager->append_event(RuntimeEventLevel::Info, "kind", std::to_string(index));
    // With the file gone, read_events() has only the events in memory to answer from.
    fs::remove(manager->events_log_path());
    auto const events = manager->read_events().value();
    ASSERT_EQ(events.size(), 100u);
    EXPECT_EQ(events.front().message, "1");
    EXPECT_EQ(events.back().message, "100");
}

TEST_F(Supervision, NodeCatalogueIsFetchedOncePerGeneration)
{
    velmora::testing::ComfyUiFake comfyui(m_root / "comfyui");
    m_config.comfyui_base_url = comfyui.base_url();
    auto manager = make();
    // No start is needed: the catalogue comes from whatever server answers at the base URL. The
    // second call is served from the cache, so the fake sees one request.
    ASSERT_TRUE(manager->cached_object_info().value().is_object());
    ASSERT_TRUE(manager->cached_object_info());
    EXPECT_EQ(comfyui.requests_to("/object_info").size(), 1u);
    // Ends the generation; the next read goes to the server again, exactly once.
    manager->invalidate_object_info_cache();
    ASSERT_TRUE(manager->cached_object_info());
    EXPECT_EQ(comfyui.requests_to("/object_info").size(), 2u);
}

} // namespace
} // namespace velmora::infra::runtime
