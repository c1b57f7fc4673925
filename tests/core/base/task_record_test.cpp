/*
 * Checks task records on their way from creation through JSON to a database row and back. The
 * plain tests cover the written form, the ids and the parsing of status, role and executor texts.
 * The row tests insert tasks through the repository, alter the rows with raw SQL and read them
 * again, which shows how column values are converted and how a damaged row is treated in a list
 * and in a single read.
 */
#include "core/base/task.h"

#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "infra/db/database.h"
#include "infra/db/task_repository.h"
#include "support/temp_dir.h"

using namespace velmora;
using core::Task;
using core::TaskInput;

namespace {

// Fills in a product type when the caller gives none. A failed creation is thrown, since the
// ASSERT macros cannot be used in a function that returns a value; GoogleTest reports the
// exception as a failure of the test.
Task make_task(TaskInput input = {})
{
    if (input.product_type.empty())
        input.product_type = "cloud.product_main_image";
    auto task = Task::create(std::move(input));
    if (!task)
        throw std::runtime_error(task.error().message);
    return *task;
}

// The members are built in this order and destroyed in reverse: the folder must exist before the
// database is opened in it, and must outlast it.
class TaskRowTest : public ::testing::Test {
protected:
    velmora::testing::TempDir m_folder;
    infra::db::Database m_database = infra::db::Database::open(m_folder / "app.db").value();
    infra::db::TaskRepository m_repository {m_database};

    // A failed statement ends only this helper and marks the test as failed; the test itself goes
    // on with its next line.
    void execute(std::string const& sql)
    {
        ASSERT_TRUE(m_database.with_connection([&](infra::db::Connection& connection) { return connection.exec(sql); }).has_value());
    }
};

} // namespace

TEST(TaskRecord, new_record_serialises_as_the_golden_record)
{
    auto task = make_task({.product_type = "local.scene_image",
        .product_version = "1.0.0",
        .product_name = "场景图",
        .file_path = "/w/a.png",
        .input = nlohmann::json::parse(R"({"b": 1, "a": {"d": null, "c": [true]}})"),
        .points_spent = 7,
        .executor_type = core::ExecutorType::Cloud});
    // The golden text below uses created_at for both times, which is valid only if they are equal.
    EXPECT_EQ(task.created_at, task.updated_at);
    // fmt needs literal braces doubled, so each {{ stands for one brace and the single pairs take
    // the id and the times. The input was given with b before a and comes out sorted.
    auto const golden = fmt::format(
        R"({{"id":"{}","productType":"local.scene_image","productVersion":"1.0.0","productName":"场景图","filePath":"/w/a.png",)"
        R"("pointsSpent":7,"executorType":"cloud","status":"pending","input":{{"a":{{"c":[true],"d":null}},"b":1}},"output":null,)"
        R"("cloudResult":null,"progress":0.0,"error":null,"createdAt":{},"updatedAt":{},"parentId":null,"taskRole":"executable_root"}})",
        task.id, task.created_at, task.created_at);
    EXPECT_EQ(core::json_table::write_json(task).dump(), golden);

    task.children = core::ChildSummary {};
    EXPECT_NE(core::json_table::write_json(task).dump().find(R"("childTotal":0,"childSuccess":0,"childFailed":0)"), std::string::npos);
    // Widened to double, 0.35f would print as 0.3499999940395355, so the writer has to keep the
    // short form of the float.
    task.progress = 0.35f;
    EXPECT_NE(core::json_table::write_json(task).dump().find(R"("progress":0.35,)"), std::string::npos);
    task.progress = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(core::json_table::write_json(task).dump().find(R"("progress":null,)"), std::string::npos);
}

TEST(TaskRecord, ids_are_unique_within_one_clock_tick_across_threads)
{
    std::vector<std::string> ids(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread fills its own range, so no lock is needed: thread 2 writes places 2000 to
        // 2999. The number t is captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                ids[t * 1000 + i] = core::next_task_id().value();
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A set drops duplicates, so it has 4000 entries only if no two ids are the same.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_TRUE(ids.front().starts_with("task-"));
}

TEST(TaskRecord, enumerations_parse_exact_texts_only)
{
    // Neither a capital letter nor a trailing space is forgiven, and the error repeats the text as
    // it was given.
    EXPECT_EQ(core::parse_task_status("partial_success"), core::TaskStatus::PartialSuccess);
    EXPECT_EQ(core::parse_task_status("Success").error().message, "unknown task status: Success");
    EXPECT_EQ(core::parse_task_status("running ").error().message, "unknown task status: running ");
    EXPECT_EQ(core::parse_task_role("group_root"), core::TaskRole::GroupRoot);
    EXPECT_EQ(core::parse_task_role("root").error().message, "unknown task role: root");
    EXPECT_EQ(core::parse_executor_type("remote").error().message, "unknown executor type: remote");
}

TEST_F(TaskRowTest, stored_record_reads_back_equal)
{
    auto task = make_task({.product_type = "p", .input = {{"k", "v"}}, .points_spent = -3});
    task.output = nlohmann::json {{"files", {"x"}}};
    task.cloud_result = nlohmann::json {{"state", "done"}};
    task.error = "boom";
    task.progress = 0.35f;
    ASSERT_TRUE(m_repository.insert_task(task).has_value());
    auto read = m_repository.get_task(task.id).value();
    ASSERT_TRUE(read.has_value());
    // The records are compared through their JSON, which covers each written field, including the
    // negative points and the progress that went through a database column.
    EXPECT_EQ(core::json_table::write_json(*read), core::json_table::write_json(task));
}

TEST_F(TaskRowTest, row_conversions_follow_the_column_rules)
{
    auto task = make_task();
    ASSERT_TRUE(m_repository.insert_task(task).has_value());
    // The points value is 2^32 + 1, of which only the low 32 bits are kept, so 1 is read back. The
    // input text has b before a and is sorted when it is parsed.
    execute(fmt::format(
        "UPDATE tasks SET progress = 1, points_spent = 4294967297, input_json = '{{\"b\":1,\"a\":2}}' WHERE id = '{}'", task.id));
    auto read = m_repository.get_task(task.id).value().value();
    EXPECT_EQ(read.progress, 1.0f);
    EXPECT_EQ(read.points_spent, 1);
    EXPECT_EQ(core::json_table::write_json(read)["input"].dump(), R"({"a":2,"b":1})");

    // An empty progress column must not turn into 0: it is written as null, as NaN is.
    execute(fmt::format("UPDATE tasks SET progress = NULL WHERE id = '{}'", task.id));
    EXPECT_TRUE(core::json_table::write_json(*m_repository.get_task(task.id).value())["progress"].is_null());
}

TEST_F(TaskRowTest, one_bad_row_is_left_out_of_lists_and_its_own_read_names_the_fault)
{
    struct Case {
        std::string assignment;
        std::string expected;
    };
    // SQLite types each value and not just the column, so a fraction or a text can end up in a
    // numeric column and is noticed only when the row is read.
    Case const cases[] = {
        {"status = 'Success'", "unknown task status: Success"},
        {"executor_type = 'remote'", "unknown executor type: remote"},
        {"task_role = 'leaf'", "unknown task role: leaf"},
        {"input_json = '{oops'", "key must be a string"},
        {"created_at = 1.5", "Invalid column type Real"},
        {"progress = 'x'", "Invalid column type Text"},
    };
    for (auto const& [assignment, expected] : cases) {
        SCOPED_TRACE(assignment);
        // Empties the table, so that the list size of 1 below counts only the good row of the
        // present case.
        execute("DELETE FROM tasks");
        auto good = make_task();
        auto bad = make_task();
        ASSERT_TRUE(m_repository.insert_task(good).has_value());
        ASSERT_TRUE(m_repository.insert_task(bad).has_value());
        execute(fmt::format("UPDATE tasks SET {} WHERE id = '{}'", assignment, bad.id));
        // The list skips the unreadable row and still succeeds, while asking for that row by its
        // id returns the error.
        auto listed = m_repository.list_tasks();
        ASSERT_TRUE(listed.has_value()) << listed.error().message;
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().id, good.id);
        auto read = m_repository.get_task(bad.id);
        ASSERT_FALSE(read.has_value());
        EXPECT_NE(read.error().message.find(expected), std::string::npos) << read.error().message;
    }
}

TEST_F(TaskRowTest, inserting_an_existing_id_fails_and_keeps_the_row)
{
    auto task = make_task({.product_type = "first"});
    ASSERT_TRUE(m_repository.insert_task(task).has_value());
    // The copy keeps the id. An insert never overwrites, so the second one must fail on the unique
    // key and leave "first" in the row.
    auto copy = task;
    copy.product_type = "second";
    auto again = m_repository.insert_task(copy);
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().message.find("UNIQUE constraint failed: tasks.id"), std::string::npos);
    EXPECT_EQ(m_repository.get_task(task.id).value()->product_type, "first");
}
