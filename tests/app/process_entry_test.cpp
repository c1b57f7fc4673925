#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "support/process_runner.h"
#include "support/runtime_bundle.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using velmora::testing::read_file;
using velmora::testing::run_process;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A copy of the application outside the development tree, so that its root is
// the per-user data folder under this test's own XDG_DATA_HOME; the window
// executable sits beside it, as installed.
class InstalledApp {
public:
    InstalledApp()
    {
        fs::create_directories(m_temp / "prefix/bin");
        fs::copy_file(VELMORA_BINARY, binary());
        fs::copy_file(fs::path(VELMORA_BINARY).parent_path() / "velmora-ai-window", m_temp / "prefix/bin/velmora-ai-window");
    }

    fs::path binary() const { return m_temp / "prefix/bin/velmora-ai"; }
    fs::path root() const { return m_temp / "xdg/com.velmora.ai"; }

    velmora::testing::ProcessResult run() const
    {
        return run_process({binary().string()},
            {{"HOME", m_temp.path().string()}, {"XDG_DATA_HOME", (m_temp / "xdg").string()}, {"PATH", "/usr/bin:/bin"}}, m_temp.path());
    }

private:
    TempDir m_temp;
};

int count_tables(fs::path const& database)
{
    sqlite3* handle = nullptr;
    sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

} // namespace

TEST(ProcessEntry, first_start_creates_the_database_writes_notes_and_logs_the_setup_lines)
{
    velmora::testing::ServedApp app;
    EXPECT_EQ(count_tables(app.root() / ".local/app.db"), 15);
    EXPECT_EQ(app.stop(), 0);
    auto log = read_file(app.root() / ".local/data/logs/app.log");
    for (auto note : {"] application starting\n", "] AppState: opening database\n", "] AppState: loading config\n", "薇蔓 AI 窗口已就绪",
             "应用日志: ", "ComfyUI 日志目录: "})
        EXPECT_NE(log.find(note), std::string::npos) << note;
    EXPECT_NE(log.find((app.root() / ".local/data/logs").string() + " (comfyui.stdout.log / comfyui.stderr.log / runtime-events.jsonl)"),
        std::string::npos);
}

TEST(ProcessEntry, without_a_display_the_desktop_window_refuses_to_start)
{
    InstalledApp app;
    auto result = app.run();
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_NE(result.standard_error.find("cannot open a display"), std::string::npos) << result.standard_error;
}

TEST(ProcessEntry, unopenable_database_exits_101_with_the_fatal_report)
{
    InstalledApp app;
    fs::create_directories(app.root() / ".local/app.db");
    auto result = app.run();
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_NE(result.standard_error.find("failed to initialize application state: AppError { message: \""), std::string::npos)
        << result.standard_error;
    auto log = read_file(app.root() / ".local/data/logs/app.log");
    EXPECT_NE(log.find("] application starting\n"), std::string::npos);
    EXPECT_NE(log.find("] AppState: opening database\n"), std::string::npos);
    EXPECT_EQ(log.find("AppState: loading config"), std::string::npos);
}

TEST(ProcessEntry, a_full_console_nobody_reads_never_stalls_the_app)
{
    velmora::testing::ServedApp app({{"CLOUD_API_BASE_URL", "http://127.0.0.1:9/api"}}, velmora::testing::ConsoleReading::LeftUnread);
    // Fill the app's standard output pipe through a description of our own,
    // so the app's stays blocking as an inherited one is.
    int const console = open(fmt::format("/proc/{}/fd/1", app.pid()).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(console, 0);
    std::string const block(4096, 'x');
    while (write(console, block.data(), block.size()) > 0) { }
    close(console);

    // A runtime start with nothing installed logs each step and ends failed;
    // a write waiting on the full pipe would keep it from ever ending. The
    // bound is generous, for a loaded machine.
    EXPECT_EQ(app.call("retry_runtime_start", "{}").status, 200);
    EXPECT_TRUE(velmora::testing::wait_until(
        [&] { return app.call("get_runtime_status", "{}").body.find("\"state\":\"failed\"") != std::string::npos; },
        std::chrono::seconds(120)));
    EXPECT_EQ(app.stop(), 0);
    auto const log = read_file(app.root() / ".local/data/logs/app.log");
    EXPECT_NE(log.find("runtime ensure_started: bootstrap failed"), std::string::npos);
    EXPECT_NE(log.find("background work stopped: "), std::string::npos);
}
