/*
 * Checks the log's two stages: bootstrap notes, which go straight to a file and stderr, and
 * records, which count once the log is live. The live state and the web view sink belong to the
 * process, not to a test, so the last test allows for a log that is already live and removes its
 * sink.
 */
#include "infra/app_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_dir.h"

namespace app_log = velmora::infra::app_log;
using velmora::testing::read_file;
using velmora::testing::TempDir;

TEST(AppLog, bootstrap_notes_create_then_append)
{
    TempDir temp;
    // Three missing levels, so the first note has to create the folders and the second must append
    // to the file.
    auto logs = temp / "a/b/logs";
    ::testing::internal::CaptureStderr();
    app_log::bootstrap_note_in(logs, "application starting");
    app_log::bootstrap_note_in(logs, "AppState: opening database");
    auto echoed = ::testing::internal::GetCapturedStderr();
    auto text = read_file(logs / "app.log");
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(\[bootstrap \d+\] application starting\n\[bootstrap \d+\] AppState: opening database\n)")))
        << text;
    EXPECT_EQ(echoed,
        "[velmora] application starting (logs: " + logs.string() + "/)\n[velmora] AppState: opening database (logs: " + logs.string()
            + "/)\n");
}

TEST(AppLog, unwritable_folder_still_echoes_to_stderr)
{
    ::testing::internal::CaptureStderr();
    // Folders cannot be created below /proc, so the file part fails while the echo still names the
    // folder asked for.
    app_log::bootstrap_note_in("/proc/velmora-no-such/logs", "note");
    auto echoed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, "[velmora] note (logs: /proc/velmora-no-such/logs/)\n");
}

TEST(AppLog, records_are_dropped_until_live_then_reach_every_target)
{
    TempDir temp;
    ::testing::internal::CaptureStderr();
    app_log::attach_log(temp.path());
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> delivered;
    // The sink refers to the local vector, so it is removed before the test ends. The views are
    // copied into strings because they may not outlive the call.
    app_log::set_web_view_sink([&](app_log::Level, std::string_view target, std::string_view message) {
        delivered.push_back(std::string(target) + "|" + std::string(message));
    });
    // Skipped when something in this process has already gone live, as in a repeated run.
    if (!app_log::is_live()) {
        app_log::info(app_log::kTargetDb, "before live");
        EXPECT_TRUE(delivered.empty());
    }
    app_log::go_live();
    app_log::write(app_log::Level::Debug, app_log::kTargetDb, "debug is below the level");
    app_log::info(app_log::kTargetDb, "database: added column {}", "tasks.parent_id");
    app_log::set_web_view_sink(nullptr);
    // One entry: neither the early record nor the debug one was delivered.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], "velmora_ai_lib::infra::db|database: added column tasks.parent_id");
    auto file = read_file(temp / "app.log");
    EXPECT_NE(file.find("[bootstrap "), std::string::npos);
    EXPECT_NE(file.find("file logging enabled: " + (temp / "app.log").string()), std::string::npos);
    EXPECT_NE(file.find("database: added column tasks.parent_id"), std::string::npos);
    EXPECT_EQ(file.find("before live"), std::string::npos);
}
