/*
 * Drives the workflow automation commands through the application and reads the rows back from its
 * store: creating, fetching, listing, claiming, counting and updating. Rows are built by one
 * helper and sent as JSON, so the tests cover the parsing of the payload as well as the storage. A
 * row moves from queued to running by a claim and back by a reset, while the other statuses are
 * left alone by both. Lists come newest first, claims go oldest first.
 */
#include "api/workflow_automation.h"

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/task_app_fixture.h"

using namespace velmora;
using nlohmann::json;

namespace {

// Leaves out productName, productBaseImagePath and errorMessage, so each row built here also tests
// their defaults. Both times get the same value, which lets a test see which of them changed
// later.
json row(std::string id, std::int64_t created_at, std::string status = "queued")
{
    return {{"id", id}, {"batchId", "b1"}, {"sourceImagePath", "/s/" + id + ".png"}, {"productId", ""}, {"status", status},
        {"configJson", "{}"}, {"nodesStateJson", "[]"}, {"executedNodes", 0}, {"failedNodes", 0}, {"createdAt", created_at},
        {"updatedAt", created_at}};
}

class WorkflowAutomationTest : public ::testing::Test {
protected:
    velmora::testing::TaskAppFixture m_app;

    json create(json rows) { return m_app.call("create_workflow_automation_tasks", {{"payload", {{"tasks", std::move(rows)}}}}); }
};

} // namespace

TEST_F(WorkflowAutomationTest, rows_round_trip_with_every_key)
{
    EXPECT_TRUE(create(json::array({row("a", 5)})).is_null());
    // Compared as text to fix the order of the keys; a plain nlohmann::json would sort them. The
    // absent names come back as empty strings, the absent error message as null.
    auto answer = velmora::testing::call_command(m_app.dispatcher(), "get_workflow_automation_task", R"({"payload": {"id": "a"}})");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(),
        R"({"id":"a","batchId":"b1","sourceImagePath":"/s/a.png","productId":"","productName":"",)"
        R"("productBaseImagePath":"","status":"queued","configJson":"{}","nodesStateJson":"[]",)"
        R"("executedNodes":0,"failedNodes":0,"errorMessage":null,"createdAt":5,"updatedAt":5})");
    EXPECT_TRUE(m_app.call("get_workflow_automation_task", {{"payload", {{"id", "zz"}}}}).is_null());

    // A row may also be an array of its 14 values in key order: here 1 and 2 are the node counts,
    // 7 and 8 the times. The payload below takes the same form, with the id as its single element.
    auto as_array = json::array({"b", "b1", "/s/b.png", "", "n", "", "queued", "{}", "[]", 1, 2, "err", 7, 8});
    EXPECT_TRUE(create(json::array({as_array})).is_null());
    EXPECT_EQ(m_app.call("get_workflow_automation_task", {{"payload", json::array({"b"})}})["errorMessage"], "err");
    // b was created at 7 and a at 5, so b is listed first.
    EXPECT_EQ(m_app.call("list_workflow_automation_tasks")[0]["id"], "b");
}

TEST_F(WorkflowAutomationTest, payload_errors_name_the_field_or_record)
{
    struct Case {
        json row;
        std::string expected;
    };
    auto without_status = row("a", 1);
    without_status.erase("status");
    auto wide = row("a", 1);
    // 2 to the power of 32: cut to 32 bits it would silently become 0, so it has to be refused.
    wide["executedNodes"] = 4294967296LL;
    auto null_name = row("a", 1);
    // Null is not the same as absent: a row without productName is accepted, one with null is not.
    null_name["productName"] = nullptr;
    Case const cases[] = {
        {without_status, "missing field `status`"},
        {wide, "invalid value: integer `4294967296`, expected i32"},
        {null_name, "invalid type: null, expected a string"},
        {json::array({"a", "b"}), "invalid length 2, expected struct WorkflowAutomationTaskRow with 14 elements"},
        {json(3), "invalid type: integer `3`, expected struct WorkflowAutomationTaskRow"},
    };
    for (auto const& [bad, expected] : cases) {
        auto error = m_app.call_error("create_workflow_automation_tasks", {{"payload", {{"tasks", json::array({bad})}}}});
        EXPECT_EQ(error, "invalid args `payload` for command `create_workflow_automation_tasks`: " + expected);
    }
}

TEST_F(WorkflowAutomationTest, create_stops_at_the_first_failing_row)
{
    EXPECT_TRUE(create(json::array()).is_null());
    auto error = m_app.call_error(
        "create_workflow_automation_tasks", {{"payload", {{"tasks", json::array({row("a", 1), row("b", 2), row("a", 3), row("c", 4)})}}}});
    // The rows are not stored as one unit: a and b stay, the second a fails on the unique id, and
    // c is not reached.
    EXPECT_EQ(error, "UNIQUE constraint failed: workflow_automation_tasks.id");
    auto listed = m_app.call("list_workflow_automation_tasks");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "b");
}

TEST_F(WorkflowAutomationTest, claims_take_the_oldest_queued_row_and_count_only_queued_or_running)
{
    EXPECT_TRUE(m_app.call("try_claim_workflow_automation_task").is_null());
    // The rows done and odd are older than old, so a claim that went by age alone would take one
    // of them.
    create(json::array({row("new", 20), row("old", 10), row("done", 5, "completed_success"), row("odd", 6, "paused")}));
    EXPECT_EQ(m_app.call("count_workflow_automation_queued_running_tasks"), 2);

    // Read before the claim and from the claim's own clock; the two may fall in the same
    // millisecond, hence "at least" below.
    auto const before = api::workflow_automation::claim_time_ms();
    auto first = m_app.call("try_claim_workflow_automation_task");
    EXPECT_EQ(first["id"], "old");
    EXPECT_EQ(first["status"], "running");
    EXPECT_GE(first["updatedAt"].get<std::int64_t>(), before);
    EXPECT_EQ(first["createdAt"], 10);
    EXPECT_EQ(m_app.call("try_claim_workflow_automation_task")["id"], "new");
    EXPECT_TRUE(m_app.call("try_claim_workflow_automation_task").is_null());
    // Still 2: both rows went from queued to running, and the count takes in either status.
    EXPECT_EQ(m_app.call("count_workflow_automation_queued_running_tasks"), 2);

    auto const reset = m_app.state().workflow_automation_repository().reset_running_to_queued(99).value();
    // The number of rows changed. They get the time passed in, 99, while the finished row keeps
    // its 5.
    EXPECT_EQ(reset, 2u);
    EXPECT_EQ(m_app.call("get_workflow_automation_task", {{"payload", {{"id", "old"}}}})["updatedAt"], 99);
    EXPECT_EQ(m_app.call("get_workflow_automation_task", {{"payload", {{"id", "done"}}}})["updatedAt"], 5);
}

TEST_F(WorkflowAutomationTest, update_overwrites_all_but_created_at)
{
    create(json::array({row("a", 10)}));
    // The 999 goes in as createdAt and must be ignored, but updatedAt is taken from the row, not
    // from the clock.
    auto changed = row("a", 999);
    changed["updatedAt"] = 50;
    changed["status"] = "completed_partial";
    changed["errorMessage"] = "node 2 failed";
    changed["productName"] = "Lamp";
    EXPECT_TRUE(m_app.call("update_workflow_automation_task", {{"payload", {{"task", changed}}}}).is_null());
    auto stored = m_app.call("get_workflow_automation_task", {{"payload", {{"id", "a"}}}});
    EXPECT_EQ(stored["createdAt"], 10);
    EXPECT_EQ(stored["updatedAt"], 50);
    EXPECT_EQ(stored["status"], "completed_partial");
    EXPECT_EQ(stored["productName"], "Lamp");
    EXPECT_EQ(stored["errorMessage"], "node 2 failed");

    // An unknown id is neither an error nor an insert, as the unchanged list size shows.
    EXPECT_TRUE(m_app.call("update_workflow_automation_task", {{"payload", {{"task", row("ghost", 1)}}}}).is_null());
    EXPECT_EQ(m_app.call("list_workflow_automation_tasks").size(), 1u);
}
