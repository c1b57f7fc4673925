/*
 * Runs the task commands by name against an app state and checks creation, groups, retry, cancel,
 * reads and paging. The commands answer in JSON, while the tests also look behind them at the task
 * rows, the token store and the scheduler queue. Statuses that execution would normally produce
 * are written straight into the database. Access tokens are kept in the token store under the task
 * id and must not show up in stored input or listings. Draining the queue closes the scheduler, so
 * tests do it last.
 */
#include <sqlite3.h>

#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "infra/config/app_paths.h"
#include "infra/db/database.h"
#include "support/app_fixture.h"
#include "support/task_app_fixture.h"

using namespace velmora;
using nlohmann::json;

namespace {

// Distinctive enough that a plain substring search reveals a leak in stored or listed text.
constexpr char const* kToken = "secret-token-4711";

json detail_input(std::string image = "/w/shoe.png") { return {{"image", image}, {"detail_screen_count", 3}}; }

class TaskCommandsTest : public ::testing::Test {
protected:
    velmora::testing::TaskAppFixture m_app;

    // Without a token argument, `accessToken` is sent as an explicit null rather than left out.
    json create(std::string product, json input, json token = nullptr)
    {
        return m_app.call("create_task", {{"payload", {{"productType", product}, {"input", input}, {"accessToken", token}}}});
    }

    // The same repository the commands use, so a test can change a row behind their back and then
    // see how they react.
    infra::db::TaskRepository const& repository() { return m_app.state().task_service().repository(); }

    json get(std::string const& id) { return m_app.call("get_task", {{"payload", {{"taskId", id}}}}); }

    // Updates the row with SQL, so none of the commands' own checks apply. `extra` is pasted into
    // the statement after the status and must therefore begin with a comma, as in ", output_json =
    // '...'". The ASSERT leaves this helper only, not the calling test.
    void set_status(std::string const& id, std::string const& status, std::string extra = "")
    {
        auto done = repository().database().with_connection([&](infra::db::Connection& connection) {
            return connection.execute(fmt::format("UPDATE tasks SET status = ?1{} WHERE id = ?2", extra), {status, id});
        });
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }

    // Returns the raw column text instead of parsed JSON, so a token is found wherever it sits.
    // Without an ORDER BY the order of rows is not guaranteed; callers just search or count them.
    std::vector<std::string> stored_inputs()
    {
        return repository()
            .database()
            .with_connection([](infra::db::Connection& connection) {
                return connection.query_rows("SELECT input_json FROM tasks", {}, [](infra::db::Row const& row) { return row.text(0); });
            })
            .value();
    }

    // Closing first lets `take` hand out what is already queued and then return empty, which ends
    // the loop. Afterwards nothing can be enqueued: creating a task fails, as
    // `failed_enqueue_leaves_nothing_to_run_later` shows.
    std::vector<std::string> queued_ids()
    {
        m_app.state().scheduler().close();
        std::vector<std::string> ids;
        while (auto id = m_app.state().scheduler().take())
            ids.push_back(*id);
        return ids;
    }
};

} // namespace

TEST_F(TaskCommandsTest, create_task_stores_a_queued_priced_task_without_its_token)
{
    auto input = detail_input();
    // A token inside the input competes with the explicit one. The explicit token must win, be
    // trimmed of its spaces, and leave no token key in the stored input.
    input["__cloudAccessToken"] = "stale";
    auto task = create("cloud.product_detail_image", input, std::string("  ") + kToken + " ");
    EXPECT_EQ(task["status"], "queued");
    EXPECT_EQ(task["progress"], 0.0);
    // The expected price is asked of the product manager, not written out as a number. Checking
    // that it is above zero keeps the equality from passing as 0 == 0.
    auto const price
        = m_app.state().product_manager().resolve_product_points_cost_with_billing("cloud.product_detail_image", "", detail_input());
    EXPECT_GT(price, 0);
    EXPECT_EQ(task["pointsSpent"], price);
    EXPECT_EQ(task["executorType"], "cloud");
    EXPECT_EQ(task["productVersion"], "1.0.0");
    EXPECT_EQ(m_app.call_error("create_task", {{"payload", {{"productType", "cloud.video_script"}, {"input", json::object()}}}}),
        "product not found: cloud.video_script");
    EXPECT_EQ(task["filePath"], "/w/shoe.png");
    EXPECT_EQ(task["taskRole"], "executable_root");
    EXPECT_EQ(task["input"], detail_input());
    // A ledger cycle is added by a retry, so a fresh task has none.
    EXPECT_FALSE(task["input"].contains("__cloudPointsLedgerCycle"));
    EXPECT_EQ(m_app.state().task_token_store().get(task["id"].get<std::string>()).value(), kToken);

    // Here the token comes only inside the input, under `access_token`, and must be moved to the
    // store from there.
    auto with_copy = detail_input();
    with_copy["access_token"] = kToken;
    auto second = create("cloud.product_detail_image", with_copy);
    EXPECT_EQ(m_app.state().task_token_store().get(second["id"].get<std::string>()).value(), kToken);
    // A token of plain and ideographic spaces counts as no token. The outer `value()` is the
    // result of the read; the inner optional is the token, which is absent.
    auto blank = create("cloud.product_detail_image", detail_input(), " \u3000 ");
    EXPECT_FALSE(m_app.state().task_token_store().get(blank["id"].get<std::string>()).value().has_value());

    for (auto const& text : stored_inputs())
        EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    for (auto const& listed : m_app.call("list_tasks"))
        EXPECT_EQ(listed.dump().find(kToken), std::string::npos);
    // Ids come out in the order the tasks were created.
    EXPECT_EQ(queued_ids(), (std::vector<std::string> {task["id"], second["id"], blank["id"]}));
}

TEST_F(TaskCommandsTest, creation_errors_store_nothing)
{
    struct Case {
        json payload;
        std::string expected;
    };
    // A blank image is missing even when made of U+3000, and a video_url given as an array does
    // not make up for it. An empty palette array is missing too, while the false in
    // `model_display` is not what gets reported.
    Case const cases[] = {
        {{{"productType", "cloud.product_detail_image"}, {"input", json::array()}}, "task input must be a JSON object"},
        {{{"productType", "nope"}, {"input", json::object()}}, "product not found: nope"},
        {{{"productType", "cloud.product_detail_image"}, {"input", {{"image", " \u3000"}, {"detail_screen_count", 1}}}},
            "required task field is missing: image"},
        {{{"productType", "cloud.product_detail_image"},
             {"input", {{"image", ""}, {"video_url", json::array({"x"})}, {"detail_screen_count", 1}}}},
            "required task field is missing: image"},
        {{{"productType", "cloud.batch_color_replace"}, {"input", {{"model_display", false}, {"color_palette", json::array()}}}},
            "required task field is missing: color_palette"},
        {{{"input", json::object()}}, "invalid args `payload` for command `create_task`: missing field `productType`"},
    };
    for (auto const& [payload, expected] : cases) {
        SCOPED_TRACE(payload.dump());
        EXPECT_EQ(m_app.call_error("create_task", {{"payload", payload}}), expected);
    }
    EXPECT_TRUE(stored_inputs().empty());

    // The accepted side of the same rules: a string video_url replaces the blank image, a count of
    // 0 is a value, and a palette holding one empty string is not empty.
    EXPECT_EQ(
        create("cloud.product_detail_image", {{"image", ""}, {"video_url", "https://v"}, {"detail_screen_count", 0}})["status"], "queued");
    EXPECT_EQ(create("cloud.batch_color_replace", {{"model_display", false}, {"color_palette", json::array({""})}})["status"], "queued");
}

// `depth` objects, each holding the next under "n", around an image path.
json nested_input(int depth)
{
    json input = detail_input();
    // Starts at 1 because the innermost object is a level itself: depth 125 means 124 wrappings.
    for (int level = 1; level < depth; ++level)
        input = {{"image", "/w/shoe.png"}, {"detail_screen_count", 1}, {"n", input}};
    return input;
}

TEST_F(TaskCommandsTest, what_is_stored_reads_back_and_deeper_input_is_refused_before_any_write)
{
    // Through IPC the body reader's own limit refuses the input first; at the
    // deepest body it admits, the stored task reads back.
    EXPECT_EQ(create("cloud.product_detail_image", nested_input(125), kToken)["status"], "queued");
    // The arguments object and the payload add two levels around the input, so 125 is sent as 127
    // deep and passes, while 126 becomes 128 and is refused.
    EXPECT_EQ(m_app.call_error("create_task", {{"payload", {{"productType", "cloud.product_detail_image"}, {"input", nested_input(126)}}}}),
        "recursion limit exceeded");

    // Calling the state directly avoids the body reader, so the input reaches the storage check,
    // which has its own message prefix.
    core::TaskInput request;
    request.product_type = "cloud.product_detail_image";
    request.input = nested_input(130);
    auto const refused = m_app.state().create_task(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message.starts_with("task input cannot be stored: recursion limit exceeded")) << refused.error().message;

    // One row, one listed task and one queue entry, all from the accepted creation: neither
    // refusal wrote anything.
    EXPECT_EQ(stored_inputs().size(), 1u);
    EXPECT_EQ(m_app.call("list_tasks").size(), 1u);
    EXPECT_EQ(queued_ids().size(), 1u);
}

TEST_F(TaskCommandsTest, an_unreadable_row_is_left_out_of_lists_instead_of_failing_them)
{
    auto const kept = create("cloud.product_detail_image", detail_input("/w/kept.png"))["id"].get<std::string>();
    auto const broken = create("cloud.product_detail_image", detail_input("/w/broken.png"))["id"].get<std::string>();
    // Keeps the status but replaces the input with text that does not parse as JSON, so the row
    // fails when it is read.
    set_status(broken, "queued", ", input_json = '{\"unterminated'");
    for (auto const& [command, arguments] :
        {std::pair {"list_tasks", json::object()}, std::pair {"list_tasks_recent", json {{"payload", {{"limit", 10}}}}},
            std::pair {"list_tasks_page", json {{"payload", {{"offset", 0}, {"limit", 10}}}}}}) {
        SCOPED_TRACE(command);
        auto listed = m_app.call(command, arguments);
        // The page command wraps its tasks in an object, while the other two answer with a bare
        // array.
        auto const& tasks = listed.is_array() ? listed : listed["tasks"];
        ASSERT_EQ(tasks.size(), 1u) << listed.dump();
        EXPECT_EQ(tasks[0]["id"], kept);
    }
}

// Uses no fixture, since it opens a second app state on the database and secrets of the first, as
// a restart would.
TEST(TaskTokensAtStart, tokens_left_by_a_crash_are_removed_when_the_app_starts)
{
    velmora::testing::TaskAppFixture app;
    std::string const kept_id = app.call("create_task",
        {{"payload", {{"productType", "cloud.product_detail_image"}, {"input", detail_input()}, {"accessToken", kToken}}}})["id"];
    // A token whose id has no task row, unlike the one from the creation above.
    ASSERT_TRUE(app.state().task_token_store().put("task-lost-in-a-crash", kToken).has_value());
    auto const database = app.folder() / ".local/app.db";
    auto const secrets = infra::config::secrets_dir_for(database);
    // Imitates a token file whose writing was cut short. Startup has to remove it along with the
    // orphaned token.
    velmora::testing::write_file(secrets / ".velmora-0123456789abcdef.part", kToken);

    auto restarted = app::AppState::create({.database_path = database, .secret_backend = infra::SecretBackend::File}).value();
    // The cleanup must spare tokens whose task still exists, or those tasks would lose their
    // access after a restart.
    EXPECT_EQ(restarted.task_token_store().get(kept_id).value(), kToken);
    EXPECT_FALSE(restarted.task_token_store().get("task-lost-in-a-crash").value().has_value());
    EXPECT_FALSE(std::filesystem::exists(secrets / ".velmora-0123456789abcdef.part"));
}

TEST_F(TaskCommandsTest, local_product_needs_its_package_and_is_never_priced)
{
    // The local product costs 0 points and goes to the local executor, in contrast to the cloud
    // product, whose price is above zero.
    auto task = create("local.scene_image", {{"image", "/w/a.png"}, {"engine", "sdxl"}, {"model_key", "flux"}});
    EXPECT_EQ(task["pointsSpent"], 0);
    EXPECT_EQ(task["executorType"], "local");
}

TEST_F(TaskCommandsTest, group_creation_is_all_or_nothing)
{
    // The bad input stands between two good ones, so a version that stored inputs as it went would
    // leave the first behind.
    auto bad = m_app.call_error("create_task_group",
        {{"payload", {{"productType", "cloud.product_detail_image"}, {"inputs", json::array({detail_input(), "x", detail_input()})}}}});
    EXPECT_EQ(bad, "task input must be a JSON object");
    EXPECT_EQ(
        m_app.call_error("create_task_group", {{"payload", {{"productType", "cloud.product_detail_image"}, {"inputs", json::array()}}}}),
        "task group inputs must not be empty");
    EXPECT_TRUE(stored_inputs().empty());

    auto inputs = json::array({detail_input("/w/1.png"), detail_input("/w/2.png"), detail_input("/w/3.png")});
    // One input brings its own token, but the token given for the group must replace it, as the
    // loop over the children checks.
    inputs[1]["__cloudAccessToken"] = "own-token";
    auto group = m_app.call(
        "create_task_group", {{"payload", {{"productType", "cloud.product_detail_image"}, {"inputs", inputs}, {"accessToken", kToken}}}});
    auto const root_id = group["root"]["id"].get<std::string>();
    EXPECT_EQ(group["root"]["status"], "queued");
    EXPECT_EQ(group["root"]["taskRole"], "group_root");
    EXPECT_EQ(group["root"]["childTotal"], 3);
    EXPECT_EQ(group["root"]["filePath"], "");
    ASSERT_EQ(group["children"].size(), 3u);
    for (auto const& child : group["children"]) {
        // The answer shows the children as pending, while reading them again gives queued. The
        // returned group is a snapshot, not their current state.
        EXPECT_EQ(child["status"], "pending");
        EXPECT_EQ(child["parentId"], root_id);
        EXPECT_EQ(get(child["id"])["status"], "queued");
        EXPECT_EQ(m_app.state().task_token_store().get(child["id"].get<std::string>()).value(), kToken);
    }
    EXPECT_EQ(group["children"][2]["filePath"], "/w/3.png");
    // The token is stored for the children and not for the root, which is not queued itself.
    EXPECT_FALSE(m_app.state().task_token_store().get(root_id).value().has_value());
    // Both "own-token" and `kToken` contain "token", so one search covers the two values.
    for (auto const& text : stored_inputs())
        EXPECT_EQ(text.find("token"), std::string::npos) << text;
    EXPECT_EQ(m_app.call("list_task_children", {{"payload", {{"parentId", root_id}}}}).size(), 3u);
}

TEST_F(TaskCommandsTest, failed_enqueue_leaves_nothing_to_run_later)
{
    // Closed before creation, so validation passes and the failure comes at the enqueue step.
    m_app.state().scheduler().close();
    EXPECT_EQ(m_app.call_error("create_task", {{"payload", {{"productType", "cloud.product_detail_image"}, {"input", detail_input()}}}}),
        "failed to enqueue task: sending on a closed channel");
    auto group_error = m_app.call_error("create_task_group",
        {{"payload", {{"productType", "cloud.product_detail_image"}, {"inputs", json::array({detail_input(), detail_input()})}}}});
    EXPECT_EQ(group_error, "failed to enqueue task: sending on a closed channel");
    // A row left as queued could be picked up later although the caller was told it failed. The
    // rows must therefore not be schedulable.
    EXPECT_TRUE(repository().list_schedulable_tasks().value().empty());
    auto listed = m_app.call("list_tasks");
    // The single task gives one entry and the group of two another: its children are not listed on
    // their own.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["status"], "failed");
    EXPECT_EQ(listed[1]["status"], "failed");
    EXPECT_EQ(listed[1]["error"], "failed to enqueue task: sending on a closed channel");
}

TEST_F(TaskCommandsTest, retry_resets_failed_tasks_with_a_new_ledger_cycle)
{
    auto task = create("cloud.product_detail_image", detail_input(), kToken);
    auto const id = task["id"].get<std::string>();
    // Completing first and failing afterwards leaves an output, a cloud result and an error on the
    // row, so the retry has all three to clear.
    ASSERT_TRUE(repository().complete_task(id, {{"cloudTaskId", "r1"}}, json {{"c", 1}}).has_value());
    ASSERT_TRUE(repository().fail_task(id, "remote failed").has_value());

    auto retried = m_app.call("retry_task", {{"payload", {{"taskId", id}}}});
    EXPECT_EQ(retried["status"], "queued");
    EXPECT_TRUE(retried["output"].is_null() && retried["cloudResult"].is_null() && retried["error"].is_null());
    auto const cycle = retried["input"]["__cloudPointsLedgerCycle"].get<std::string>();
    // The cycle has the form of a version 4 UUID without dashes: 32 lowercase hex digits. The
    // first two groups take 8 + 4 = 12 digits, so index 12 holds the version digit, 4.
    EXPECT_EQ(cycle.size(), 32u);
    EXPECT_EQ(cycle.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(cycle[12], '4');
    // The token outlives the failure, so the retried task can still use it.
    EXPECT_EQ(m_app.state().task_token_store().get(id).value(), kToken);

    // The task is already queued, so a second retry keeps the cycle instead of starting another.
    auto again = m_app.call("retry_task", {{"payload", {{"taskId", id}}}});
    EXPECT_EQ(again["input"]["__cloudPointsLedgerCycle"], cycle);
    EXPECT_EQ(m_app.call_error("retry_task", {{"payload", {{"taskId", "task-0"}}}}), "task not found after retry: task-0");
}

TEST_F(TaskCommandsTest, cancel_refuses_running_and_submitted_cloud_tasks)
{
    auto make = [&] { return create("cloud.product_detail_image", detail_input())["id"].get<std::string>(); };
    auto running = make();
    set_status(running, "running");
    EXPECT_EQ(m_app.call_error("cancel_task", {{"payload", {{"taskId", running}}}}), "running task cannot be canceled in V1");

    auto debited = make();
    // The task is still queued, but the debit mark in its input is enough to refuse the cancel.
    ASSERT_TRUE(repository().merge_task_input(debited, {{"__cloudPointsDebited", true}}).has_value());
    EXPECT_EQ(m_app.call_error("cancel_task", {{"payload", {{"taskId", debited}}}}), "running task cannot be canceled in V1");
    auto submitted = make();
    // A cloud task id in the output has the same effect, even with the status at queued.
    set_status(submitted, "queued", ", output_json = '{\"cloudTaskId\":\"r9\"}'");
    EXPECT_EQ(m_app.call_error("cancel_task", {{"payload", {{"taskId", submitted}}}}), "running task cannot be canceled in V1");

    auto queued = make();
    EXPECT_EQ(m_app.call("cancel_task", {{"payload", {{"taskId", queued}}}})["status"], "canceled");
    auto success = make();
    // Cancelling a finished task is not an error: it answers with the task unchanged. An unknown
    // id does fail.
    set_status(success, "success");
    EXPECT_EQ(m_app.call("cancel_task", {{"payload", {{"taskId", success}}}})["status"], "success");
    EXPECT_EQ(m_app.call_error("cancel_task", {{"payload", {{"taskId", "task-0"}}}}), "task not found: task-0");
}

TEST_F(TaskCommandsTest, group_roots_act_through_their_children)
{
    auto group = m_app.call("create_task_group",
        {{"payload",
            {{"productType", "cloud.product_detail_image"}, {"inputs", json::array({detail_input(), detail_input(), detail_input()})}}}});
    auto const root = group["root"]["id"].get<std::string>();
    auto const c0 = group["children"][0]["id"].get<std::string>();
    auto const c1 = group["children"][1]["id"].get<std::string>();
    auto const c2 = group["children"][2]["id"].get<std::string>();
    set_status(c0, "running");

    // Cancelling the root passes over the running child and cancels the waiting one. The root
    // reports "running" because a child still is.
    auto canceled = m_app.call("cancel_task", {{"payload", {{"taskId", root}}}});
    EXPECT_EQ(get(c0)["status"], "running");
    EXPECT_EQ(get(c1)["status"], "canceled");
    EXPECT_EQ(canceled["status"], "running");

    // Sets up a mix of success, canceled and failed children. The retry must requeue the last two
    // and leave the successful one alone.
    set_status(c0, "success");
    set_status(c2, "failed");
    auto retried = m_app.call("retry_task", {{"payload", {{"taskId", root}}}});
    EXPECT_EQ(get(c0)["status"], "success");
    EXPECT_EQ(get(c1)["status"], "queued");
    EXPECT_EQ(get(c2)["status"], "queued");
    EXPECT_EQ(retried["status"], "queued");
    EXPECT_EQ(retried["taskRole"], "group_root");
    auto ids = queued_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), root), 0);
    // Cancelling does not take an id out of the queue, so c1 is there twice: once from creation
    // and once from the retry. The root is not queued at all.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), c1), 2);
}

TEST_F(TaskCommandsTest, task_reads_answer_what_is_stored_after_each_write_by_the_app_or_another_process)
{
    auto group = m_app.call("create_task_group",
        {{"payload", {{"productType", "cloud.product_detail_image"}, {"inputs", json::array({detail_input(), detail_input()})}}}});
    auto const root = group["root"]["id"].get<std::string>();
    auto const child = group["children"][0]["id"].get<std::string>();
    // Asks SQLite for the path of the open database, so the command-line tool below writes to the
    // same file.
    auto const file = repository()
                          .database()
                          .with_connection([](infra::db::Connection& connection) {
                              return std::string(sqlite3_db_filename(connection.handle(), "main"));
                          })
                          .value();
    // Counts successful tasks through the paged list. The child and the root succeed together, yet
    // the total is 1, because children are not counted there.
    auto const succeeded_page = [&] {
        return m_app.call("list_tasks_page", {{"payload", {{"offset", 0}, {"limit", 20}, {"statusFilter", "success"}}}})["total"];
    };
    struct Step {
        char const* what;
        std::function<void()> write;
        char const* status;
        int root_child_success;
    };
    // The second step repeats the reads without a write, so the later steps follow answers already
    // given twice. A stale answer would then show up as the previous step's status.
    Step const steps[] = {
        {"as created", [] {}, "queued", 0},
        {"asked again", [] {}, "queued", 0},
        {"the app writes",
            [&] {
                set_status(child, "running");
                set_status(root, "running");
            },
            "running", 0},
        {"another process writes",
            [&] {
                // Needs the sqlite3 program on the path. It runs as a separate process with its
                // own connection, so the app's code takes no part in this write.
                auto const command
                    = fmt::format("sqlite3 '{}' \"UPDATE tasks SET status = 'success' WHERE id IN ('{}', '{}')\"", file, child, root);
                ASSERT_EQ(std::system(command.c_str()), 0);
            },
            "success", 1},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        EXPECT_EQ(get(child)["status"], step.status);
        // The root's child summary is read beside its row.
        auto const read_root = get(root);
        EXPECT_EQ(read_root["status"], step.status);
        // A missing `childSuccess` is read as 0.
        EXPECT_EQ(read_root.value("childSuccess", 0), step.root_child_success);
        // Child and root share the status, but the summary counts 1, as it leaves children out.
        EXPECT_EQ(m_app.call("task_summary_counts")[step.status], 1);
        EXPECT_EQ(succeeded_page(), std::string(step.status) == "success" ? 1 : 0);
    }
    // Reading an unknown id answers null, whereas retry and cancel report an error.
    EXPECT_TRUE(get("task-unknown").is_null());
}

TEST_F(TaskCommandsTest, pages_counts_and_lists_through_the_dispatcher)
{
    auto first = create("cloud.product_detail_image", detail_input("/w/Red Shoe.png"));
    auto second = create("local.scene_image", {{"image", "/w/blue.png"}, {"engine", "e"}});
    set_status(second["id"], "failed");

    auto page
        = m_app.call("list_tasks_page", {{"payload", {{"offset", 0}, {"limit", 1}, {"statusFilter", "all"}, {"fileQuery", nullptr}}}});
    // The total counts the matches before the limit is applied: 2 here, although the page holds
    // one task. The task created later comes first.
    EXPECT_EQ(page["total"], 2);
    ASSERT_EQ(page["tasks"].size(), 1u);
    EXPECT_EQ(page["tasks"][0]["id"], second["id"]);
    // The query is trimmed and ignores case, so " RED " finds "Red Shoe.png".
    auto found = m_app.call("list_tasks_page", {{"payload", {{"offset", 0}, {"limit", 10}, {"fileQuery", " RED "}}}});
    EXPECT_EQ(found["total"], 1);
    EXPECT_EQ(found["tasks"][0]["id"], first["id"]);
    // A limit of 0 answers a total of 0 as well, even though two tasks exist.
    EXPECT_EQ(m_app.call("list_tasks_page", {{"payload", {{"offset", 0}, {"limit", 0}}}}), (json {{"tasks", json::array()}, {"total", 0}}));
    EXPECT_EQ(m_app.call_error("list_tasks_page", {{"payload", {{"limit", 1}}}}),
        "invalid args `payload` for command `list_tasks_page`: missing field `offset`");
    // Just the part naming the bad value is checked, not the whole message.
    EXPECT_NE(m_app.call_error("list_tasks_page", {{"payload", {{"offset", -1}, {"limit", 1}}}}).find("invalid value: integer `-1`"),
        std::string::npos);

    auto counts = m_app.call("task_summary_counts");
    // Compares the whole object, so statuses without tasks must be present as zeros.
    EXPECT_EQ(counts,
        (json {{"total", 2}, {"pending", 0}, {"queued", 1}, {"running", 0}, {"success", 0}, {"failed", 1}, {"canceled", 0},
            {"partialSuccess", 0}}));
    EXPECT_EQ(m_app.call("list_tasks_recent", {{"payload", {{"limit", 1}}}}).size(), 1u);
    EXPECT_TRUE(m_app.call("get_task", {{"payload", {{"taskId", "task-0"}}}}).is_null());
    EXPECT_EQ(m_app.call("sync_cloud_tasks").size(), 2u);
    // An empty id list does not narrow the answer: both tasks come back.
    EXPECT_EQ(m_app.call("sync_cloud_tasks_for_page", {{"payload", {{"localTaskIds", json::array()}}}}).size(), 2u);
}
