/*
 * Checks the real command registry: that the table's commands have bodies, and that selected
 * bodies answer, fail and pick their thread as expected. The fixture builds a dispatcher over a
 * fresh app and a recording launcher, so calls run through argument handling and executors while
 * requests to open something are merely noted. Tests compare the JSON answer or error text, then
 * look at the state left behind: settings, files or recorded launcher calls.
 */
#include "api/command_registry.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/app_fixture.h"
#include "support/temp_dir.h"

using namespace velmora::api;
using velmora::infra::RecordingLauncher;
using velmora::testing::AppFixture;
using velmora::testing::call_command;

namespace {

class CommandRegistryTest : public ::testing::Test {
protected:
    AppFixture m_app;
    // Shared with the registry so that a test can read the recorded calls afterwards. It must be
    // declared before m_dispatcher, whose initialiser uses it.
    std::shared_ptr<RecordingLauncher> m_launcher = std::make_shared<RecordingLauncher>();
    Dispatcher m_dispatcher {m_app.state(), std::make_shared<CommandExecutors>(2, 4), build_command_registry(m_launcher)};
};

} // namespace

TEST(CommandRegistryBodies, every_command_of_the_table_has_a_body)
{
    auto const registry = build_command_registry(std::make_shared<RecordingLauncher>());
    // The dispatcher answers a table name that has no body as not found, so a command added to the
    // table but not registered would show up here.
    for (auto const& spec : command_table())
        EXPECT_NE(registry.find(spec.name), nullptr) << spec.name;
}

TEST_F(CommandRegistryTest, settings_commands_round_trip_through_the_dispatcher)
{
    // Null stands for a workspace that has not been set yet; the later NUL byte test relies on the
    // same reading.
    EXPECT_EQ(call_command(m_dispatcher, "get_workspace_directory"), CommandAnswer(nullptr));
    // The setter answers the normalised value: the name "English" goes in and the code "en" comes
    // out, which is also what the getter then returns.
    EXPECT_EQ(call_command(m_dispatcher, "set_app_locale", R"({"locale": "English"})"), CommandAnswer("en"));
    EXPECT_EQ(call_command(m_dispatcher, "get_app_locale"), CommandAnswer("en"));

    auto folder = (m_app.folder() / "ws/a").string();
    // The blanks around the path must be trimmed before storing, since both the answer and the
    // later read are compared with the bare folder.
    auto stored = call_command(m_dispatcher, "set_workspace_directory", nlohmann::json({{"path", "  " + folder + "  "}}).dump());
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(*stored, folder);
    EXPECT_EQ(call_command(m_dispatcher, "get_workspace_directory"), CommandAnswer(folder));
    // A path of blanks counts as empty after trimming and is refused with an error key instead of
    // clearing the setting.
    EXPECT_EQ(call_command(m_dispatcher, "set_workspace_directory", R"({"path": "   "})").error(), "app_state_workspace_path_empty");
}

TEST_F(CommandRegistryTest, payload_errors_and_launcher_calls)
{
    auto missing = call_command(m_dispatcher, "open_external_url", R"({"payload": {}})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "invalid args `payload` for command `open_external_url`: missing field `url`");

    // The unknown key "extra" is ignored, whereas the missing "url" above is an error.
    auto opened = call_command(m_dispatcher, "open_external_url", R"({"payload": {"url": "https://example.com/x", "extra": 1}})");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(opened->is_null());
    // Exactly one call also shows that the failed request before it never reached the launcher.
    ASSERT_EQ(m_launcher->calls().size(), 1u);
    EXPECT_EQ(m_launcher->calls()[0].target, "https://example.com/x");
}

TEST_F(CommandRegistryTest, bodies_without_a_result_answer_null)
{
    auto const file = m_app.folder() / "gone.txt";
    velmora::testing::write_file(file, "x");
    auto const payload = nlohmann::json({{"payload", {{"filePath", file.string()}}}}).dump();
    EXPECT_EQ(call_command(m_dispatcher, "remove_file_if_exists", payload), CommandAnswer(nullptr));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CommandRegistryTest, a_path_holding_a_nul_byte_is_refused_before_any_file_is_touched)
{
    auto const victim = m_app.folder() / "victim.txt";
    velmora::testing::write_file(victim, "keep");
    // The explicit length 5 keeps the leading NUL; built from the literal alone, the string would
    // end at once and be empty. A C file function would read the result as plain victim.txt, which
    // is why the file's content is checked at the end.
    auto const cut = victim.string() + std::string("\0.tmp", 5);
    struct Case {
        std::string_view command;
        nlohmann::json arguments;
    };
    for (Case const& item : {
             Case {"remove_file_if_exists", {{"payload", {{"filePath", cut}}}}},
             Case {"save_binary_file", {{"payload", {{"filePath", cut}, {"bytes", {1, 2}}}}}},
             Case {"resolve_incremental_file_path", {{"payload", {{"desiredPath", cut}}}}},
             Case {"open_directory", {{"payload", {{"directoryPath", cut}}}}},
             Case {"reveal_path_in_file_manager", {{"payload", {{"filePath", cut}}}}},
             Case {"validate_task_files", {{"payload", {{"paths", {"/etc/hostname" + std::string("\0.png", 5)}}}}}},
             Case {"scan_task_files_in_directory", {{"payload", {{"directoryPath", cut}}}}},
             Case {"set_workspace_directory", {{"path", cut}}},
         }) {
        SCOPED_TRACE(item.command);
        // dump writes the NUL as an escape, so it passes through the JSON text and is back in the
        // string when the body reads the path.
        auto const answer = call_command(m_dispatcher, item.command, item.arguments.dump());
        ASSERT_FALSE(answer.has_value());
        // Only a fragment is compared, because the text around it differs with the command and its
        // field.
        EXPECT_NE(answer.error().find("expected a path without a NUL byte"), std::string::npos) << answer.error();
    }
    EXPECT_EQ(velmora::testing::read_file(victim), "keep");
    // open_directory and reveal_path_in_file_manager would have left a record here had the check
    // come after the launch.
    EXPECT_TRUE(m_launcher->calls().empty());
    // Still null, so the refused set_workspace_directory stored nothing, not even the part before
    // the NUL.
    EXPECT_EQ(call_command(m_dispatcher, "get_workspace_directory"), CommandAnswer(nullptr));
}

TEST_F(CommandRegistryTest, media_tool_installer_answers_null_and_keeps_its_progress_empty)
{
    auto const empty = CommandAnswer(nlohmann::ordered_json {{"phase", ""}, {"message", ""}, {"error", nullptr}});
    EXPECT_EQ(call_command(m_dispatcher, "get_ffmpeg_windows_setup_progress"), empty);
    // Two rounds show that a repeated start is answered like the first one.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(call_command(m_dispatcher, "start_ffmpeg_windows_bundle_install"), CommandAnswer(nullptr));
    EXPECT_EQ(call_command(m_dispatcher, "get_ffmpeg_windows_setup_progress"), empty);
}

// Short reads of the task store answer on the thread that delivered the
// call; a long page and the whole list go to the blocking pool.
TEST_F(CommandRegistryTest, short_task_reads_answer_on_the_delivering_thread)
{
    struct Case {
        char const* name;
        char const* body;
        bool on_calling_thread;
    };
    // For the paged and recent reads the limit decides: 20 and 100 stay on the calling thread, 101
    // and 5000 leave it. A page request without a limit also leaves it, so its error is produced
    // on the pool.
    Case const cases[] = {
        {"get_task", R"({"payload": {"taskId": "none"}})", true},
        {"list_task_children", R"({"payload": {"parentId": "none"}})", true},
        {"task_summary_counts", "{}", true},
        {"list_tasks_page", R"({"payload": {"offset": 0, "limit": 20}})", true},
        {"list_tasks_recent", R"({"payload": {"limit": 100}})", true},
        {"list_tasks_page", R"({"payload": {"offset": 0, "limit": 101}})", false},
        {"list_tasks_recent", R"({"payload": {"limit": 5000}})", false},
        {"list_tasks_page", R"({"payload": {"offset": 0}})", false},
        {"list_tasks", "{}", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body);
        std::promise<std::thread::id> answered;
        m_dispatcher.dispatch(
            c.name, arguments_from_body(c.body).value(), [&](CommandReply) { answered.set_value(std::this_thread::get_id()); });
        // An inline reply sets the promise before dispatch returns. The value stays in the shared
        // state, so taking the future afterwards works for both routes.
        auto future = answered.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // The test thread is the one that called dispatch, so equal ids mean that the reply was
        // given inline.
        EXPECT_EQ(future.get() == std::this_thread::get_id(), c.on_calling_thread);
    }
    // Inline or not, the answers are the same.
    EXPECT_EQ(call_command(m_dispatcher, "list_tasks_page", R"({"payload": {"offset": 0}})").error(),
        "invalid args `payload` for command `list_tasks_page`: missing field `limit`");
    EXPECT_EQ(call_command(m_dispatcher, "get_task", R"({"payload": {"taskId": "none"}})"), CommandAnswer(nullptr));
}
