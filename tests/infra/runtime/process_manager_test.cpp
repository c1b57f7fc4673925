/*
 * Checks how the managed ComfyUI process is prepared, started and ended, and how a TCP port is
 * freed from its listener. Plain tests cover the help text parser, the process spec, PID parsing
 * and the rule for which PIDs may be signalled. The ManagedProcess fixture installs a fake runtime
 * whose python logs its calls as JSON lines, and a spawned server is judged by the arguments,
 * folder and environment found there. The last test runs a real Python listener that ignores
 * SIGTERM.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "infra/child_process.h"
#include "infra/runtime/bootstrap.h"
#include "infra/runtime/port_cleanup.h"
#include "infra/runtime/process_manager.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra::runtime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::comfyui_answers;
using velmora::testing::free_tcp_port;
using velmora::testing::read_file;
using velmora::testing::read_json_lines;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::wait_until;
using velmora::testing::write_file;

// A flag may follow spaces or tabs but must open its line, and its name has to end there. The end
// matters because one flag is the beginning of the other: a line with --enable-manager-legacy-ui
// must not count as --enable-manager.
TEST(ComfyUiHelp, FlagCountsOnlyAtTheStartOfALine)
{
    struct Case {
        char const* help;
        bool manager;
        bool legacy;
    };
    // The last text tests the end of the name both ways: the s in --enable-managers makes it
    // another flag, while the comma after --enable-manager-legacy-ui closes the name, so that one
    // matches.
    for (auto const& [help, manager, legacy] : std::vector<Case> {
             {"usage: main.py\n  use --enable-manager to turn it on\n", false, false},
             {"  --enable-manager, -m   enables the manager\r\n", true, false},
             {"\t--enable-manager      enables it\n", true, false},
             {"--enable-manager\n", true, false},
             {"  --enable-manager-legacy-ui  old screens\n", false, true},
             {"--enable-managers\n--enable-manager-legacy-ui,x\n", false, true},
         }) {
        EXPECT_EQ(process_manager::comfyui_help_lists_flag(help, "--enable-manager"), manager) << help;
        EXPECT_EQ(process_manager::comfyui_help_lists_flag(help, "--enable-manager-legacy-ui"), legacy) << help;
    }
}

// The files are added one at a time, so each call reports the next one missing: python first, then
// main.py. They can be empty, as resolution asks for their presence and not their content.
TEST(ProcessSpec, NeedsBothPathsAndDefaultsTheWorkingFolder)
{
    TempDir root;
    auto config = velmora::testing::runtime_test_config(root.path(), 1);
    auto missing_python = process_manager::resolve_process_spec(config.runtime, {});
    ASSERT_FALSE(missing_python);
    EXPECT_EQ(missing_python.error().message, "managed runtime python not found: " + config.runtime.default_python_path().string());

    write_file(config.runtime.default_python_path(), "");
    auto missing_main = process_manager::resolve_process_spec(config.runtime, {});
    ASSERT_FALSE(missing_main);
    EXPECT_EQ(
        missing_main.error().message, "managed runtime comfyui main.py not found: " + config.runtime.default_comfyui_main_path().string());

    write_file(config.runtime.default_comfyui_main_path(), "");
    auto spec = process_manager::resolve_process_spec(config.runtime, {{"A", "1"}});
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->working_dir, config.runtime.default_comfyui_main_path().parent_path());
    EXPECT_EQ(spec->env_overrides, (std::map<std::string, std::string> {{"A", "1"}}));

    // A configured folder wins over the one that holds main.py. It is not created here, so
    // resolution does not insist that it exists.
    config.runtime.comfyui_working_dir = (root / "elsewhere").string();
    EXPECT_EQ(process_manager::resolve_process_spec(config.runtime, {})->working_dir, root / "elsewhere");
}

// Spawned children are kept in m_children, so TearDown can end a server even when a failed
// assertion cuts the test short.
class ManagedProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps a setting in the calling shell from reaching the test.
        m_env.unset("VITE_APP_I18N_ENABLED");
        m_env.unset("APP_I18N_ENABLED");
        auto bundle = velmora::testing::build_fake_runtime_bundle(m_root / "fake");
        m_config = velmora::testing::runtime_test_config(m_root.path(), free_tcp_port());
        // If this fails, gtest skips the test body but still calls TearDown, which then finds no
        // children.
        ASSERT_TRUE(bootstrap::RuntimeBootstrapper(m_config.runtime).install_managed_runtime(bundle.tree()));
    }
    void TearDown() override
    {
        for (auto& child : m_children) {
            child.kill(SIGKILL);
            child.wait();
        }
    }
    // The reference points into m_children, and a later spawn() can move the elements when the
    // vector grows. Finish with one child before spawning the next.
    child_process::Child& spawn(std::map<std::string, std::string> overrides = {})
    {
        auto spec = process_manager::resolve_process_spec(m_config.runtime, std::move(overrides));
        EXPECT_TRUE(spec) << spec.error().message;
        auto child = process_manager::spawn_managed_process(m_config, *spec);
        EXPECT_TRUE(child) << child.error().message;
        m_children.push_back(std::move(*child));
        return m_children.back();
    }
    fs::path env_dir() const { return velmora::testing::managed_env_dir(m_config); }

    ScopedEnv m_env;
    TempDir m_root;
    config::AppConfig m_config;
    std::vector<child_process::Child> m_children;
};

TEST_F(ManagedProcess, SpawnPassesArgumentsEnvironmentAndLogs)
{
    auto& child = spawn({{"PYTHONNOUSERSITE", "0"}, {"PIP_INDEX_URL", "https://override/simple"}, {"CLOUD_TOKEN_URL", "x"}});
    // The call log is read only once the server answers, because by then both python calls have
    // been logged.
    ASSERT_TRUE(wait_until([&] { return comfyui_answers(m_config.comfyui_base_url); }));

    auto const calls = read_json_lines(env_dir() / "python-calls.jsonl");
    // One spawn makes two calls: main.py --help first, then the server itself.
    ASSERT_EQ(calls.size(), 2u);
    auto const main = m_config.runtime.default_comfyui_main_path().string();
    EXPECT_EQ(calls[0]["argv"], nlohmann::json({main, "--help"}));
    EXPECT_EQ(calls[1]["argv"], nlohmann::json({main, "--listen", "127.0.0.1", "--port", std::to_string(m_config.runtime.comfyui_port)}));
    EXPECT_EQ(calls[1]["cwd"], m_config.runtime.default_comfyui_main_path().parent_path().string());
    auto const& env = calls[1]["env"];
    EXPECT_EQ(env["PYTHONNOUSERSITE"], "0");
    EXPECT_EQ(env["PIP_INDEX_URL"], "https://override/simple");
    // Overrides work per variable: PIP_INDEX_URL was replaced above, yet the related UV_INDEX_URL
    // and PIP_TRUSTED_HOST keep the mirror's values.
    EXPECT_EQ(env["UV_INDEX_URL"], "https://pypi.tuna.tsinghua.edu.cn/simple");
    EXPECT_EQ(env["PIP_TRUSTED_HOST"], "pypi.tuna.tsinghua.edu.cn");
    EXPECT_EQ(env["CLOUD_TOKEN_URL"], "x");
    // The override given to the server does not show up in the help call.
    EXPECT_FALSE(calls[0]["env"].contains("PYTHONNOUSERSITE"));

    // The wrapper execs, so the server is the child itself and TERM reaches it.
    child.kill(SIGTERM);
    // There is no exit code, because a signal ended the process.
    EXPECT_FALSE(child.wait().has_value());

    auto const logs = process_manager::runtime_logs_dir(m_config.runtime);
    // Old text is planted in both logs. It must be gone after the next start, so the logs describe
    // the current run alone.
    write_file(logs / "comfyui.stdout.log", "from the last run\n");
    write_file(logs / "comfyui.stderr.log", "from the last run\n");
    // The first server was reaped above, so its port can be bound again.
    spawn();
    ASSERT_TRUE(wait_until([&] { return comfyui_answers(m_config.comfyui_base_url); }));
    EXPECT_EQ(read_file(logs / "comfyui.stdout.log").find("from the last run"), std::string::npos);
    EXPECT_EQ(read_file(logs / "comfyui.stderr.log").find("from the last run"), std::string::npos);
}

// A line counts if nothing but a number is left after trimming: "+34" gives 34, while "abc 56" and
// "78x" are dropped. Repeats stay, so 12 comes twice, and -7 passes too; refusing it is the task
// of may_signal().
TEST(PortCleanup, KeepsOnlyWholeNumbers)
{
    EXPECT_EQ(port_cleanup::parse_pids("COMMAND PID\n\n 12 \n+34\nabc 56\n-7\n78x\n12\n"), (std::vector<pid_t> {12, 34, -7, 12}));
}

// To kill(), 0 means the caller's own process group and -7 means group 7, so one signal would
// reach many processes. PID 1 is init, and the last case would end the test program itself.
TEST(PortCleanup, SignalsOnlyOtherProcessesOfThisUser)
{
    EXPECT_FALSE(port_cleanup::may_signal(1));
    EXPECT_FALSE(port_cleanup::may_signal(0));
    EXPECT_FALSE(port_cleanup::may_signal(-7));
    EXPECT_FALSE(port_cleanup::may_signal(::getpid()));
}

TEST(PortCleanup, EndsATermIgnoringListener)
{
    auto const port = free_tcp_port();
    // SIGTERM is ignored before the socket listens, so a visible listener is sure to be immune to
    // it. The sleep ends the script after 60 seconds if the test fails to.
    auto const script = "import signal, socket, time\n"
                        "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                        "s = socket.socket()\n"
                        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                        "s.bind(('127.0.0.1', "
        + std::to_string(port) + "))\ns.listen()\ntime.sleep(60)\n";
    auto child = child_process::spawn({VELMORA_PYTHON3, {"-c", script}}, -1, -1);
    ASSERT_TRUE(child);
    EXPECT_TRUE(port_cleanup::may_signal(child->pid()));
    // Python needs time to start and listen. A cleanup that looked too early would find nobody and
    // return 0.
    ASSERT_TRUE(wait_until([&] {
        auto lookup = child_process::run({"lsof", {"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-t"}});
        return lookup && !lookup->standard_output.empty();
    }));

    // TERM is ignored, KILL ends it and frees the port.
    EXPECT_EQ(port_cleanup::kill_processes_listening_on_tcp_port(port).value(), 1u);
    // The listener is a child of this test, so it has to be reaped here before term_signal() can
    // tell what ended it.
    EXPECT_TRUE(wait_until([&] { return child->try_wait(); }, 60s));
    EXPECT_EQ(child->term_signal(), SIGKILL);
    EXPECT_TRUE(velmora::testing::tcp_port_is_free(port));

    // Nobody listens: nobody is signalled, so there is nothing to wait for.
    EXPECT_EQ(port_cleanup::kill_processes_listening_on_tcp_port(port).value(), 0u);
}

} // namespace
} // namespace velmora::infra::runtime
