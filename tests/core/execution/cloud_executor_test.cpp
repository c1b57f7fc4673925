/*
 * Runs CloudExecutor against the fake cloud service and checks what each run leaves behind: the
 * stored task, the points ledger, and the requests and tasks the service received. A test usually
 * scripts the remote statuses with plan, adds a task, runs it once and then reloads it. The order
 * under test is token check, debit, submission, with a refund when the remote side fails or
 * cancels.
 */
#include <gtest/gtest.h>

#include "core/execution/cloud_executor.h"
#include "core/execution/cloud_task_fixture.h"

namespace velmora::testing::executor {
namespace {

using core::TaskStatus;
using Kind = core::executor::ExecutionOutcome::Kind;
namespace http = infra::http;

// Adds the executor call and a view of the tasks held by the fake service to the shared fixture.
class CloudExecutorTest : public CloudTaskFixture {
protected:
    core::AppResult<core::executor::ExecutionOutcome> run(core::Task const& task) const
    {
        // A new executor is built for each run, so a resumed run can rely only on what the first
        // one stored.
        return core::executor::CloudExecutor(m_config, m_catalog, m_tokens).execute(m_tasks, task);
    }
    nlohmann::json stored_cloud_tasks() const { return m_cloud.control(http::HttpMethod::Get, "/__control/tasks", nullptr); }
};

TEST_F(CloudExecutorTest, json_submission_charges_once_sends_no_reserved_keys_and_resumes_without_a_second_debit)
{
    // The submission reply takes "queued" and the poll of the second run takes "running", which is
    // why progress goes from 0.55 to 0.75.
    plan({"queued", "running"});
    // The padding tests trimming: the debit carries "m1" and "c1", while the input sent to the
    // service keeps " m1 " as given. Both keys with two leading underscores must stay out of the
    // echo, the submission and the billing factors.
    auto const task = add_task("cloud.main_image",
        {{"prompt", "白底"}, {"model_key", " m1 "}, {"__cloudPointsLedgerCycle", " c1 "}, {"__composite_staging_path", "/x"}});
    auto const outcome = run(task);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(outcome->kind, Kind::Submitted);

    auto stored = reload(task.id);
    EXPECT_FLOAT_EQ(stored.progress.value(), 0.55F);
    // Ten points is the flat price set by the fixture's constructor.
    EXPECT_EQ(stored.points_spent, 10);
    EXPECT_EQ(stored.input["__cloudPointsDebited"], true);
    // This stored id is what identifies the remote task to poll on the next run.
    EXPECT_EQ(stored.output.value()["cloudTaskId"], "ct-0001");
    EXPECT_EQ(stored.output.value()["echo"], (nlohmann::json {{"prompt", "白底"}, {"model_key", " m1 "}}));

    auto const sent = stored_cloud_tasks().at(0);
    EXPECT_EQ(sent["input"], (nlohmann::json {{"prompt", "白底"}, {"model_key", " m1 "}}));
    EXPECT_EQ(sent["token"], m_token);
    auto const debit = requests_to("/api/points/cloud-task/debit").at(0)["json"];
    EXPECT_EQ(debit["modelKey"], "m1");
    EXPECT_EQ(debit["ledgerCycleId"], "c1");
    EXPECT_EQ(debit["billingFactors"], sent["input"]);

    // A second run resumes the remote task: one poll, no debit, no submission.
    auto const resumed = run(stored);
    ASSERT_TRUE(resumed.has_value()) << resumed.error().message;
    EXPECT_EQ(resumed->kind, Kind::Submitted);
    EXPECT_FLOAT_EQ(reload(task.id).progress.value(), 0.75F);
    EXPECT_EQ(requests_to("/api/points/cloud-task/debit").size(), 1u);
    // Paths are compared whole, so the poll of /api/tasks/ct-0001 is not counted here.
    EXPECT_EQ(requests_to("/api/tasks").size(), 1u);
    EXPECT_EQ(requests_to("/api/tasks/ct-0001").size(), 1u);
    EXPECT_EQ(ledger().at(0)["debits"], 1);
}

TEST_F(CloudExecutorTest, first_reply_status_decides_the_outcome)
{
    struct Case {
        std::string status;
        nlohmann::json extra;
        // Decides nothing when error is set, because the run then returns an error and no outcome.
        Kind kind;
        std::string error;
        float progress;
        bool refunded;
    };
    // Failed and canceled replies both refund the points and leave progress at 0.4, but only
    // failure surfaces as an error, with a default text when the reply gives none. Queued and
    // running replies keep the charge and return Submitted.
    Case const cases[] = {
        {"success", nlohmann::json::object(), Kind::Completed, "", 0.95F, false},
        {"failed", {{"errorMessage", "provider refused"}}, Kind::Completed, "provider refused", 0.4F, true},
        {"failed", nlohmann::json::object(), Kind::Completed, "cloud task failed", 0.4F, true},
        {"canceled", nlohmann::json::object(), Kind::Canceled, "", 0.4F, true},
        {"running", nlohmann::json::object(), Kind::Submitted, "", 0.75F, false},
        {"queued", nlohmann::json::object(), Kind::Submitted, "", 0.55F, false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.status + " " + test_case.error);
        plan({test_case.status}, {{"message", "done"}, {"artifacts", nlohmann::json::array()}}, test_case.extra);
        auto const task = add_task("cloud.main_image", {{"prompt", "p"}});
        auto const outcome = run(task);
        if (!test_case.error.empty()) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().message, test_case.error);
        } else {
            ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
            EXPECT_EQ(outcome->kind, test_case.kind);
        }
        auto const stored = reload(task.id);
        EXPECT_FLOAT_EQ(stored.progress.value(), test_case.progress);
        // A refund has to undo both marks on the task, the points and the debited flag. A flag
        // left set would describe a charge that no longer exists.
        EXPECT_EQ(stored.points_spent, test_case.refunded ? 0 : 10);
        EXPECT_EQ(stored.input["__cloudPointsDebited"], !test_case.refunded);
        // Cases share one service, so the ledger grows with each of them and the current entry is
        // the last.
        EXPECT_EQ(ledger().back()["refunded"], test_case.refunded);
        if (test_case.kind == Kind::Completed && test_case.error.empty()) {
            EXPECT_EQ(outcome->output["message"], "done");
        }
    }
}

TEST_F(CloudExecutorTest, failed_submission_after_the_debit_is_refunded)
{
    // Only the creation request fails, so the debit before it has already gone through and has to
    // be returned.
    m_cloud.script({{"method", "POST"}, {"path", "/api/tasks"}, {"status", 500}, {"body", "boom"}});
    auto const task = add_task("cloud.main_image", {{"__cloudPointsLedgerCycle", "c7"}});
    auto const outcome = run(task);
    ASSERT_FALSE(outcome.has_value());
    // Only the prefix is fixed; the rest depends on the underlying request error.
    EXPECT_TRUE(outcome.error().message.starts_with("failed to create cloud task: ")) << outcome.error().message;

    auto const entry = ledger().at(0);
    EXPECT_EQ(entry["ledgerCycleId"], "c7");
    EXPECT_EQ(entry["refunded"], true);
    auto const stored = reload(task.id);
    EXPECT_EQ(stored.points_spent, 0);
    EXPECT_EQ(stored.input["__cloudPointsDebited"], false);
    // The refund names the charge by client task id and ledger cycle, and the cycle must be the
    // one used for the debit.
    EXPECT_EQ(
        requests_to("/api/points/cloud-task/refund").at(0)["json"], (nlohmann::json {{"clientTaskId", task.id}, {"ledgerCycleId", "c7"}}));
}

TEST_F(CloudExecutorTest, refused_debit_submits_nothing)
{
    // The price exceeds the balance of 1000, so the debit is refused and the run stops before
    // submission. The error message quotes both amounts.
    m_cloud.control(http::HttpMethod::Put, "/__control/points/prices", {{"cloud.main_image", 5000}});
    auto const task = add_task("cloud.main_image", nlohmann::json::object());
    auto const outcome = run(task);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "积分不足：需要 5000 积分，当前余额 1000。");
    EXPECT_TRUE(requests_to("/api/tasks").empty());
    EXPECT_EQ(reload(task.id).points_spent, 0);
}

TEST_F(CloudExecutorTest, task_without_token_is_refused_before_anything_is_written)
{
    auto const task = add_task("cloud.main_image", nlohmann::json::object());
    // add_task always stores a token, so it has to be taken away again for this case.
    ASSERT_TRUE(m_tokens.remove(task.id).has_value());
    auto const outcome = run(task);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, core::executor::kErrorMissingAccessToken);
    // The row still being Pending shows that the check comes before any status change.
    EXPECT_EQ(reload(task.id).status, TaskStatus::Pending);
}

TEST_F(CloudExecutorTest, model_generator_sends_the_white_reference_from_a_private_folder_removed_afterwards)
{
    plan({"running"});
    auto const task = add_task("cloud.model_generate", {{"prompt", "model"}});
    auto const outcome = run(task);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;

    auto const parts = stored_cloud_tasks().at(0)["parts"];
    ASSERT_EQ(parts.size(), 5u);
    // The same reference file is sent twice, under the two field names checked below. Image parts
    // start at index 3.
    for (auto const index : {3, 4}) {
        EXPECT_EQ(parts[index]["fileName"], "velmora-ai-reference_default.png");
        EXPECT_EQ(parts[index]["contentType"], "image/png");
    }
    EXPECT_EQ(parts[3]["name"], "image");
    EXPECT_EQ(parts[4]["name"], "referenceImage");
    auto const scratch = m_root / "data/tmp";
    // Only the owner may have access to the scratch folder, and it stays in place after the run
    // while its contents are removed.
    EXPECT_EQ(std::filesystem::status(scratch).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

TEST_F(CloudExecutorTest, multipart_input_carries_remote_addresses_instead_of_local_paths)
{
    plan({"running"});
    auto const local = m_root / "in/a.png";
    save_image(solid(4, 4), local);
    // The list mixes a repeated address, a padded one and a local file. Remote entries are to
    // travel as addresses in the input, local files as parts.
    auto const task = add_task("cloud.image_free_edit",
        {{"image", local.string()}, {"reference_images", {"https://h/b.png", " https://h/a.png ", "https://h/b.png", local.string()}},
            {"prompt", "p"}});
    ASSERT_TRUE(run(task).has_value());

    auto const sent = stored_cloud_tasks().at(0);
    // The addresses come out trimmed, without the duplicate and in sorted order: b, a, b becomes
    // a, b. Neither local path remains in the input.
    EXPECT_EQ(sent["input"], (nlohmann::json {{"prompt", "p"}, {"reference_image_urls", {"https://h/a.png", "https://h/b.png"}}}));
    auto const parts = sent["parts"];
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[3]["name"], "image");
    EXPECT_EQ(parts[4]["name"], "referenceImage");
}

TEST_F(CloudExecutorTest, content_replacement_is_scaled_into_the_base_size_on_a_transparent_canvas)
{
    plan({"running"});
    auto const base = m_root / "in/base.png";
    auto const replacement = m_root / "in/replacement.png";
    // The two images differ in size and shape, so the size in the uploaded file's name shows which
    // one set the canvas.
    save_image(solid(100, 80), base);
    save_image(solid(50, 50, 30), replacement);
    auto const task = add_task("cloud.content_replace", {{"image", base.string()}, {"replacement_image", replacement.string()}});
    ASSERT_TRUE(run(task).has_value());

    auto const parts = stored_cloud_tasks().at(0)["parts"];
    ASSERT_EQ(parts.back()["name"], "extraProductImage");
    // The name carries the base image's 100x80, not the replacement's 50x50.
    EXPECT_EQ(parts.back()["fileName"], "velmora-replacement-" + task.id + "-100x80.png");
}

} // namespace
} // namespace velmora::testing::executor
