/*
 * Starts a separate probe program under a virtual X display and checks the JSON records it prints.
 * run_probe builds the environment and the command line, then turns the output lines that begin
 * with PROBE_ into entries of Report::steps. The DesktopShellSmoke suite runs the probe once and
 * shares that report through a static pointer, so its tests read results and drive nothing
 * themselves. The signal test at the end starts a second probe with its own option. When xvfb-run
 * or timeout can't be found, the tests skip instead of failing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Tries the PATH folders from left to right and returns the first regular file this process may
// execute. An unset PATH is read as an empty one, which gives nullopt.
std::optional<fs::path> find_on_path(std::string const& program)
{
    char const* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // With an error code passed in, a folder that is missing or can't be read counts as "no
        // file here" instead of throwing and ending the search.
        std::error_code error;
        fs::path const candidate = fs::path(folder) / program;
        if (!folder.empty() && fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The keys of steps are the words after PROBE_, such as "WINDOW" or "EXIT"; if a name is printed
// twice, the later record replaces the earlier one.
struct Report {
    int exit_status;
    std::string standard_error;
    std::map<std::string, Json> steps;
};

// Runs the probe under a virtual display in its own home folder; nullopt when
// no virtual display can be had.
std::optional<Report> run_probe(std::vector<std::string> const& options)
{
    auto const xvfb_run = find_on_path("xvfb-run");
    auto const timeout = find_on_path("timeout");
    if (!xvfb_run || !timeout)
        return std::nullopt;
    // Must stay alive until run_process returns, because HOME and the XDG folders below point into
    // it.
    velmora::testing::TempDir home;
    // PATH needs no null check here: the two lookups above can succeed only when it is set.
    std::map<std::string, std::string> const environment {
        {"PATH", std::getenv("PATH")},
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"NO_AT_BRIDGE", "1"},
        {"GSETTINGS_BACKEND", "memory"},
    };
    // timeout ends a hung run after 120 seconds. The -a option lets xvfb-run pick a free display
    // number, so runs side by side don't collide, and the 1600x1000 screen leaves room around the
    // 1440x820 window whose centring is tested.
    std::vector<std::string> argv {
        timeout->string(), "120", xvfb_run->string(), "-a", "-s", "-screen 0 1600x1000x24", VELMORA_DESKTOP_PROBE};
    argv.insert(argv.end(), options.begin(), options.end());
    auto const result = velmora::testing::run_process(argv, environment, home.path());
    Report report {result.exit_status, result.standard_error, {}};
    std::istringstream lines(result.standard_output);
    for (std::string line; std::getline(lines, line);) {
        // Other text on standard output is passed over, so only the probe's own records reach the
        // JSON parser.
        if (!line.starts_with("PROBE_"))
            continue;
        // For a line such as PROBE_WINDOW {"dark": true} the space is at 12: the name is the 6
        // characters from 6 on, "WINDOW", and the JSON starts at 13. Text that isn't JSON makes
        // parse throw.
        auto const space = line.find(' ');
        report.steps[line.substr(6, space - 6)] = Json::parse(line.substr(space + 1));
    }
    return report;
}

// Drives the page once; every test reads the step it is about.
class DesktopShellSmoke : public ::testing::Test {
protected:
    // The pointer and the optional carry different news: the pointer is set once run_probe has
    // returned, and the optional inside is empty when there was no virtual display.
    static void SetUpTestSuite() { s_report = new std::optional<Report>(run_probe({})); }

    static void TearDownTestSuite() { delete s_report; }

    void SetUp() override
    {
        // The pointer is still null if run_probe threw, for example on a record that didn't parse;
        // that is a failure, while the empty optional below is a skip.
        ASSERT_TRUE(s_report) << "the probe did not run";
        if (!*s_report)
            GTEST_SKIP() << "xvfb-run is not installed";
        // Looks with contains first, since operator[] would insert the key. The message is
        // evaluated only on failure, when the FAILED record does exist.
        ASSERT_FALSE(report().steps.contains("FAILED")) << report().steps["FAILED"] << report().standard_error;
    }

    static Report& report() { return **s_report; }
    // operator[] adds a null value for a step the probe never printed, so comparing the whole
    // record fails with a readable message. This insertion is why report() hands out a mutable
    // reference.
    static Json const& step(std::string const& name) { return report().steps[name]; }

    static inline std::optional<Report>* s_report = nullptr;
};

TEST_F(DesktopShellSmoke, window_is_titled_sized_centred_dark_with_edit_and_view_menus)
{
    auto const& window = step("WINDOW");
    EXPECT_EQ(window["title"], "ZELQUOR");
    EXPECT_EQ(window["size"], Json({1440, 820}));
    EXPECT_EQ(window["centred"], true);
    EXPECT_EQ(window["dark"], true);
    auto const& menu = window["menu"];
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0]["label"], "编辑");
    ASSERT_EQ(menu[0]["items"].size(), 5u);
    // This entry is a bare string, unlike the object with a label and a name that the view menu
    // holds.
    EXPECT_EQ(menu[0]["items"][3], "-");
    EXPECT_EQ(menu[1]["label"], "视图");
    EXPECT_EQ(menu[1]["items"], Json::parse(R"([{"label": "重新加载", "name": "reload"}])"));
}

TEST_F(DesktopShellSmoke, ipc_answers_commands_from_delivery_threads_and_passes_the_body)
{
    auto const& page = step("PAGE");
    EXPECT_EQ(page["release"], Json::parse(R"({"status": 200, "marker": null, "body": {"on_main_thread": false}})"));
    EXPECT_EQ(page["echo"]["status"], 200);
    // The note holds non-ASCII text, quotes and a closing script tag, which would come back
    // damaged if the body were pasted unescaped into a script or a JSON string.
    EXPECT_EQ(page["echo"]["body"], Json::parse(R"({"id": "t-1", "note": "雪 \"quoted\" </script>"})"));
}

TEST_F(DesktopShellSmoke, a_streamed_answer_reaches_the_page_whole)
{
    auto const& list = step("PAGE")["list"];
    EXPECT_EQ(list["status"], 200) << list;
    EXPECT_EQ(list["whole"], true) << list;
    // More than one page of the list, and more than one read of the stream.
    EXPECT_GT(list["bytes"].get<std::size_t>(), 256u * 1024u) << list;
}

TEST_F(DesktopShellSmoke, the_page_changes_its_address_within_its_origin_and_keeps_calling_commands)
{
    // The version call made after the move has to succeed too, which shows that commands still
    // work from a path other than the start page.
    EXPECT_EQ(step("PAGE")["moved"], Json::parse(R"({"address": "app://localhost/products/p1/workspace", "version": 200})"));
}

TEST_F(DesktopShellSmoke, unknown_command_name_answers_the_dispatcher_error)
{
    EXPECT_EQ(step("PAGE")["wrong_name"], Json::parse(R"({"status": 400, "marker": "error", "body": "Command Get_Task not found"})"));
}

TEST_F(DesktopShellSmoke, shell_calls_answer_the_version_and_refuse_calls_outside_the_grant)
{
    auto const& page = step("PAGE");
    EXPECT_EQ(page["version"], Json::parse(R"({"status": 200, "marker": null, "body": "1.0.0"})"));
    EXPECT_EQ(page["other_shell_call"],
        Json::parse(R"({"status": 400, "marker": "error", "body": "shell command shell/set_title is not allowed"})"));
}

TEST_F(DesktopShellSmoke, the_session_record_round_trips_through_the_secure_store_from_the_page)
{
    auto const& page = step("PAGE");
    EXPECT_EQ(page["session_saved"]["status"], 200) << page["session_saved"];
    EXPECT_EQ(page["session_loaded"]["body"], Json::parse(R"({"accessToken": "probe-token", "nickname": "雪"})")) << page["session_loaded"];
    EXPECT_EQ(page["session_cleared"]["status"], 200) << page["session_cleared"];
    // Loading after the clear still answers 200 with a null body, so an absent record is a normal
    // result and not an error.
    EXPECT_EQ(page["session_after_clear"], Json::parse(R"({"status": 200, "marker": null, "body": null})"));
}

TEST_F(DesktopShellSmoke, log_records_reach_the_page_as_events)
{
    EXPECT_EQ(step("PAGE")["log"], Json::parse(R"({"level": "info", "target": "velmora_ai_lib", "message": "probe release check"})"));
}

TEST_F(DesktopShellSmoke, asset_scheme_serves_local_files_with_ranges)
{
    auto const& page = step("PAGE");
    EXPECT_EQ(page["range"], Json::parse(R"({"status": 206, "body": "2345"})"));
    EXPECT_EQ(page["image"], "loaded");
}

// Compares files by their last path component, since the folder they lie in differs between runs.
// The get call throws when the value isn't a string.
std::string file_name(Json const& path) { return fs::path(path.get<std::string>()).filename().string(); }

TEST_F(DesktopShellSmoke, open_dialog_answers_a_list_one_path_or_null)
{
    auto const& dialog = step("DIALOG");
    ASSERT_EQ(dialog["several"]["status"], 200) << dialog;
    // A set, because the order in which the dialog lists the chosen files doesn't matter.
    std::set<std::string> several;
    for (auto const& path : dialog["several"]["body"])
        several.insert(file_name(path));
    // The "TXT" filter hides the pictures in the folder, whatever the case.
    EXPECT_EQ(several, (std::set<std::string> {"clip.txt", "drop \"one\" 雪.txt", "other.txt"}));
    // Checked before file_name, which would throw on a null or a list.
    ASSERT_TRUE(dialog["one"]["body"].is_string()) << dialog["one"];
    EXPECT_EQ(file_name(dialog["one"]["body"]), "other.txt");
    EXPECT_EQ(dialog["cancelled"], Json::parse(R"({"status": 200, "body": null})"));
}

TEST_F(DesktopShellSmoke, files_dragged_in_from_another_program_reach_the_page_as_paths)
{
    auto const& drop = step("DROP");
    EXPECT_EQ(drop["page"], "app://localhost/") << "the drop turned into a navigation";
    auto const& events = drop["events"];
    // Exactly one enter and one drop, in this order; the size must hold before the two entries are
    // indexed.
    ASSERT_EQ(events.size(), 2u) << events;
    EXPECT_EQ(events[0]["type"], "velmora:drag-enter");
    EXPECT_EQ(events[1]["type"], "velmora:drag-drop");
    auto const& detail = events[1]["detail"];
    ASSERT_EQ(detail["paths"].size(), 2u);
    EXPECT_TRUE(detail["paths"][0].get<std::string>().ends_with("/media/drop \"one\" 雪.txt")) << detail["paths"][0];
    EXPECT_TRUE(detail["paths"][1].get<std::string>().ends_with("/media/second.png")) << detail["paths"][1];
    EXPECT_GT(detail["position"]["x"].get<double>(), 0);
    EXPECT_GT(detail["position"]["y"].get<double>(), 0);
}

TEST_F(DesktopShellSmoke, edit_shortcuts_act_on_the_page_and_reload_reloads_it)
{
    EXPECT_EQ(step("MENU"), Json::parse(R"({"copied": "menu probe 雪", "reloaded": true})"));
}

TEST_F(DesktopShellSmoke, pages_of_other_origins_reach_neither_ipc_nor_local_files)
{
    auto const& foreign = step("FOREIGN");
    // The probe's own page accounts for the one call; a call let through from the foreign page
    // would raise the count to 2.
    EXPECT_EQ(foreign["release_calls"], 1) << "the foreign page's call reached the dispatcher";
    EXPECT_EQ(foreign["image"], "refused");
}

TEST_F(DesktopShellSmoke, closing_the_window_shuts_down_once_and_exits_with_zero)
{
    EXPECT_EQ(report().exit_status, 0) << report().standard_error;
    EXPECT_EQ(step("EXIT"), Json::parse(R"({"status": 0, "built_calls": 1, "setup_calls": 1, "shutdown_calls": 1})"));
}

TEST(DesktopShellSignals, a_terminating_signal_ends_the_loop_and_shuts_down_once)
{
    // Needs a run of its own: the signal ends the process, so it can't share the suite's report.
    auto const report = run_probe({"--terminate"});
    if (!report)
        GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(report->exit_status, 0) << report->standard_error;
    EXPECT_EQ(report->steps.at("EXIT"), Json::parse(R"({"status": 0, "built_calls": 1, "setup_calls": 1, "shutdown_calls": 1})"));
}

} // namespace
