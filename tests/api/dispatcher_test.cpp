/*
 * Tests the command table and the dispatcher that serves it. A call is looked up by its exact
 * name, its argument is taken from the JSON body and checked, and then the registered body runs on
 * the calling thread or on an executor, with the reply handed to a callback. Most tests register
 * small bodies of their own under real table names, because the table entry decides the argument
 * and the kind of execution. Counters, latches and thread ids then show whether, when and where a
 * body ran.
 */
#include "api/dispatcher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "api/command_registry.h"
#include "infra/launcher.h"
#include "support/app_fixture.h"

using namespace velmora::api;
using velmora::testing::AppFixture;
using velmora::testing::call_command;

namespace {

// Answers with the argument it was given, so a test can see exactly what the dispatcher passed to
// the body.
CommandAnswer echo_argument(velmora::app::AppState const&, velmora::infra::json::Value const& argument) { return argument.to_nlohmann(); }

class DispatcherTest : public ::testing::Test {
protected:
    // Each test supplies its own registry, which is moved in and so must be complete before the
    // call. The app state and the executors are shared with the fixture.
    Dispatcher make(CommandRegistry registry) { return Dispatcher(m_app.state(), m_executors, std::move(registry)); }

    AppFixture m_app;
    std::shared_ptr<CommandExecutors> m_executors = std::make_shared<CommandExecutors>(2, 4);
};

} // namespace

TEST(CommandTable, holds_106_distinct_commands_and_each_sample_has_its_kind_argument_and_join_text)
{
    auto table = command_table();
    ASSERT_EQ(table.size(), 106u);
    std::set<std::string_view> names;
    for (auto const& spec : table) {
        names.insert(spec.name);
        // Join text belongs to the kinds that run as a blocking job. Sync and AsyncRuntime
        // commands must have none, and the blocking kinds must have some.
        EXPECT_EQ(join_failure_text(spec).empty(), spec.kind == CommandKind::Sync || spec.kind == CommandKind::AsyncRuntime) << spec.name;
    }
    // The set drops duplicates, so a size equal to the table's proves that no name occurs twice.
    EXPECT_EQ(names.size(), 106u);

    struct Case {
        std::string_view name;
        CommandKind kind;
        ArgumentStyle argument;
        TakesState takes_state;
        std::string_view join_text;
    };
    // Covers the general join text, used with AsyncBlockingRunApp, as well as texts specific to
    // one command. In each the {} marks where the failure's message goes: "boom" turns the general
    // one into "background task join failed: boom".
    Case const samples[] = {
        {"set_app_locale", CommandKind::AsyncBlockingRunApp, ArgumentStyle::Locale, TakesState::Yes, "background task join failed: {}"},
        {"set_workspace_directory", CommandKind::AsyncBlockingRunApp, ArgumentStyle::Path, TakesState::Yes,
            "background task join failed: {}"},
        {"set_runtime_setup_skipped", CommandKind::Sync, ArgumentStyle::Skipped, TakesState::Yes, ""},
        {"check_app_release", CommandKind::Sync, ArgumentStyle::None, TakesState::Yes, ""},
        {"open_directory", CommandKind::Sync, ArgumentStyle::Payload, TakesState::No, ""},
        {"list_tasks", CommandKind::AsyncBlockingDirect, ArgumentStyle::None, TakesState::Yes, "list_tasks join: {}"},
        {"validate_task_files", CommandKind::AsyncBlockingDirect, ArgumentStyle::Payload, TakesState::No, "validate_task_files join: {}"},
        {"run_workspace_ppocr", CommandKind::AsyncBlockingDirect, ArgumentStyle::Payload, TakesState::No, "OCR 任务执行失败：{}"},
        {"split_video_into_15s_segments", CommandKind::AsyncBlockingDirect, ArgumentStyle::Payload, TakesState::No,
            "视频分段任务执行失败: {}"},
        {"run_workspace_ppocr_cloud", CommandKind::AsyncRuntime, ArgumentStyle::Payload, TakesState::No, ""},
        {"create_asset_library_item", CommandKind::AsyncRuntime, ArgumentStyle::Payload, TakesState::Yes, ""},
        {"start_ffmpeg_windows_bundle_install", CommandKind::Sync, ArgumentStyle::None, TakesState::Yes, ""},
    };
    for (auto const& c : samples) {
        auto const* spec = find_command(c.name);
        // Must be an ASSERT, since the lines below dereference the pointer.
        ASSERT_NE(spec, nullptr) << c.name;
        EXPECT_EQ(spec->kind, c.kind) << c.name;
        EXPECT_EQ(spec->argument, c.argument) << c.name;
        EXPECT_EQ(spec->takes_state, c.takes_state) << c.name;
        EXPECT_EQ(join_failure_text(*spec), c.join_text) << c.name;
    }
}

TEST_F(DispatcherTest, names_outside_the_table_are_refused_exactly_as_sent)
{
    auto dispatcher = make({});
    // Near misses of get_task: other capitals, a trailing blank, a missing underscore and the
    // empty name. The lookup neither trims nor folds case, and the error repeats the name
    // unchanged.
    for (std::string_view name : {"Get_Task", "get_task ", "gettask", ""}) {
        auto answer = call_command(dispatcher, name);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), fmt::format("Command {} not found", name));
    }
}

TEST_F(DispatcherTest, argument_errors_are_answered_before_the_body_runs)
{
    // Atomic because the bodies of blocking commands run on other threads.
    std::atomic<int> runs = 0;
    CommandRegistry registry;
    for (auto name : {"get_task", "set_runtime_setup_skipped", "set_app_locale", "check_app_release"}) {
        registry.add(name, [&runs](velmora::app::AppState const& state, velmora::infra::json::Value const& argument) {
            ++runs;
            return echo_argument(state, argument);
        });
    }
    auto dispatcher = make(std::move(registry));
    struct Case {
        std::string_view name;
        std::string_view body;
        std::string_view expected;
    };
    // Covers a missing key, a body that is not JSON and values of the wrong type. Text that does
    // not parse is reported as a bytes payload, and the string "true" is not converted to a
    // boolean.
    Case const cases[] = {
        {"get_task", "{}", "invalid args `payload` for command `get_task`: command get_task missing required key payload"},
        {"get_task", "not json",
            "invalid args `payload` for command `get_task`: command get_task expected a value for key payload but the IPC call used a "
            "bytes payload"},
        {"set_runtime_setup_skipped", R"({"skipped": "true"})",
            "invalid args `skipped` for command `set_runtime_setup_skipped`: invalid type: string \"true\", expected a boolean"},
        {"set_app_locale", R"({"locale": 5})",
            "invalid args `locale` for command `set_app_locale`: invalid type: integer `5`, expected a string"},
    };
    for (auto const& c : cases) {
        auto answer = call_command(dispatcher, c.name, c.body);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), c.expected);
    }
    // Still zero although all four calls named a registered command, so the errors came from the
    // dispatcher and not from a body.
    EXPECT_EQ(runs.load(), 0);

    // This command takes no argument, so the payload sent along is neither an error nor passed on:
    // the echo gives null.
    auto ignored = call_command(dispatcher, "check_app_release", R"({"payload": {"x": 1}})");
    ASSERT_TRUE(ignored.has_value());
    EXPECT_TRUE(ignored->is_null());
    auto skipped = call_command(dispatcher, "set_runtime_setup_skipped", R"({"skipped": true, "other": 1})");
    ASSERT_TRUE(skipped.has_value());
    // The body receives the value under its own key, not the whole object, and "other" is ignored.
    EXPECT_EQ(*skipped, true);
}

TEST_F(DispatcherTest, payloads_are_read_strictly_and_their_errors_name_no_position)
{
    // Uses the real registry because the fields inside a payload are read by the command bodies;
    // the dispatcher itself checks just that the payload is there.
    auto dispatcher = make(build_command_registry(std::make_shared<velmora::infra::RecordingLauncher>()));
    struct Case {
        std::string_view name;
        std::string_view body;
        std::string_view expected;
    };
    Case const cases[] = {
        {"get_task", R"({"payload": {"taskId": "a", "taskId": "b"}})",
            "invalid args `payload` for command `get_task`: duplicate field `taskId`"},
        {"extract_asset_library_video_poster", R"({"payload": {"videoPath": "/a.mp4", "videoPath": "/b.mp4"}})",
            "invalid args `payload` for command `extract_asset_library_video_poster`: duplicate field `videoPath`"},
        {"get_task", "{\"payload\":\n {\"taskId\": 5}}",
            "invalid args `payload` for command `get_task`: invalid type: integer `5`, expected a string"},
        {"get_task", R"({"payload": {}})", "invalid args `payload` for command `get_task`: missing field `taskId`"},
    };
    for (auto const& c : cases) {
        auto answer = call_command(dispatcher, c.name, c.body);
        ASSERT_FALSE(answer.has_value()) << c.body;
        EXPECT_EQ(answer.error(), c.expected);
    }
    // Of a repeated argument key the last one counts, as in a map.
    auto answer = call_command(dispatcher, "get_task", R"({"payload": {"taskId": 5}, "payload": {"taskId": "none"}})");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Null means that the last payload was used and no such task exists. The first one, with the
    // number 5 as taskId, would have given a type error.
    EXPECT_TRUE(answer->is_null());
}

TEST_F(DispatcherTest, a_failed_blocking_job_answers_its_join_text_and_later_calls_work)
{
    std::atomic<bool> fail_next = true;
    auto body = [&fail_next](velmora::app::AppState const&, velmora::infra::json::Value const&) -> CommandAnswer {
        // exchange reads and clears the flag in one step, so exactly one call throws after each
        // time it is set.
        if (fail_next.exchange(false))
            throw std::runtime_error("boom");
        return nlohmann::ordered_json("ok");
    };
    CommandRegistry registry;
    registry.add("get_task", body);
    registry.add("split_video_into_15s_segments", body);
    // An error returned by a body differs from an exception thrown by it: it reaches the caller as
    // it is, without the join text in front.
    registry.add("list_tasks", [](velmora::app::AppState const&, velmora::infra::json::Value const&) -> CommandAnswer {
        return std::unexpected(std::string("body error passes unchanged"));
    });
    auto dispatcher = make(std::move(registry));

    // An empty payload is enough here, since the test's own body never reads taskId.
    auto failed = call_command(dispatcher, "get_task", R"({"payload": {}})");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "background task join failed: boom");
    // The same command succeeds right after the failure, so the exception did not take the
    // executor down with it.
    EXPECT_EQ(call_command(dispatcher, "get_task", R"({"payload": {}})"), CommandAnswer(nlohmann::ordered_json("ok")));

    // Armed again for a command with its own join text; the same exception now appears behind a
    // different prefix.
    fail_next = true;
    auto split = call_command(dispatcher, "split_video_into_15s_segments", R"({"payload": {}})");
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(split.error(), "视频分段任务执行失败: boom");
    EXPECT_EQ(call_command(dispatcher, "list_tasks").error(), "body error passes unchanged");
}

TEST_F(DispatcherTest, a_table_name_without_a_body_in_the_registry_is_not_found)
{
    // With an empty registry even a name from the table is refused, in the same words as an
    // unknown name.
    auto dispatcher = make({});
    auto answer = call_command(dispatcher, "list_library_products");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Command list_library_products not found");
}

TEST_F(DispatcherTest, asynchronous_calls_leave_at_once_and_run_side_by_side)
{
    // Opens once two bodies have arrived. If calls ran one after the other, the first body would
    // block on it and the waits below would time out.
    std::latch both_running(2);
    CommandRegistry registry;
    registry.add("get_task", [&both_running](velmora::app::AppState const&, velmora::infra::json::Value const&) -> CommandAnswer {
        both_running.arrive_and_wait();
        return nlohmann::ordered_json(nullptr);
    });
    auto dispatcher = make(std::move(registry));
    std::promise<void> first;
    std::promise<void> second;
    // dispatch must return while its body is still blocked; otherwise the second call, which
    // releases the latch, would never be made.
    dispatcher.dispatch("get_task", arguments_from_body(R"({"payload": 1})").value(), [&](CommandReply) { first.set_value(); });
    dispatcher.dispatch("get_task", arguments_from_body(R"({"payload": 2})").value(), [&](CommandReply) { second.set_value(); });
    // Each body waits for the other: both must be in flight together.
    EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(DispatcherTest, an_answer_held_in_memory_is_given_on_the_calling_thread_else_the_body_runs)
{
    std::optional<CommandAnswer> held;
    std::atomic<int> runs = 0;
    CommandRegistry registry;
    registry.add("get_app_locale", [&runs](velmora::app::AppState const&, velmora::infra::json::Value const&) -> CommandAnswer {
        ++runs;
        return nlohmann::ordered_json("from the body");
    });
    // Registered beside the normal body under the same name. The function captures the variable by
    // reference, so each case can change what is held without building a new dispatcher.
    registry.add_held("get_app_locale", [&held](velmora::app::AppState const&) { return held; });
    auto dispatcher = make(std::move(registry));

    struct Case {
        std::optional<CommandAnswer> held;
        CommandAnswer expected;
        bool on_calling_thread;
    };
    // A held error counts as an answer just like a held value. Only nullopt, meaning that nothing
    // is held, leads to the body and away from the calling thread.
    Case const cases[] = {
        {nlohmann::ordered_json("held"), nlohmann::ordered_json("held"), true},
        {std::unexpected(std::string("held error")), std::unexpected(std::string("held error")), true},
        {std::nullopt, nlohmann::ordered_json("from the body"), false},
    };
    for (auto const& c : cases) {
        held = c.held;
        std::optional<CommandAnswer> answer;
        std::thread::id answered_on;
        std::promise<void> answered;
        dispatcher.dispatch("get_app_locale", arguments_from_body("{}").value(), [&](CommandReply given) {
            answer = std::move(given).into_answer();
            answered_on = std::this_thread::get_id();
            // Set last, after the answer and the thread id are written, so the test thread may
            // read both once the future is ready.
            answered.set_value();
        });
        ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(answered_on == std::this_thread::get_id(), c.on_calling_thread);
    }
    // Three calls but one run: the two held answers did not start the body as well.
    EXPECT_EQ(runs.load(), 1);
}
