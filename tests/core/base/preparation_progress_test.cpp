/*
 * Follows preparation runs through the manager, which keeps the current record of each product
 * type in memory, and through the repository, which stores current records and a history of runs
 * in the database. Most checks compare these two views after a step. The fixture builds a manager
 * on a database of its own, and a second manager on the same database plays the part of a
 * restarted program. Damaged and older rows are then written underneath the repository to see
 * which reads fail.
 */
#include "core/preparation/preparation_manager.h"

#include <filesystem>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "infra/db/db_test_support.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

using velmora::testing::error_of;

// Owns the manager under test and reaches the repository through it, so both work on the same
// database. The accessors dereference the optional unchecked and may be used only after SetUp has
// filled it.
class PreparationProgress : public velmora::testing::SettingsFixture {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, since the next line takes the database from the
        // settings it prepares.
        SettingsFixture::SetUp();
        m_manager.emplace(infra::db::PreparationRepository(settings().database()));
    }

    ProductPreparationManager const& manager() const { return *m_manager; }
    infra::db::PreparationRepository const& store() const { return manager().repository(); }

    // A missing record is reported as a failure but does not stop the test: the caller gets a
    // default record, and its further comparisons still run.
    ProductPreparationProgress progress(std::string_view type) const
    {
        auto record = manager().get_progress(type);
        EXPECT_TRUE(record.has_value()) << type;
        return record.value_or(ProductPreparationProgress {});
    }

    // The stored row equals the record in memory.
    void expect_stored(std::string_view type) const
    {
        // A failed ASSERT leaves only this helper, not the calling test. Both sides of the
        // comparison are optionals, so a missing row and a missing record would also count as
        // equal.
        auto stored = store().get_progress(type);
        ASSERT_TRUE(stored.has_value()) << stored.error().message;
        EXPECT_EQ(*stored, manager().get_progress(type));
    }

    std::optional<ProductPreparationManager> m_manager;
};

TEST_F(PreparationProgress, run_ids_replace_dots_and_end_in_milliseconds)
{
    // The dots of a.b.c become hyphens, giving prep-a-b-c- and then at least 13 digits, the length
    // of present-day epoch times in milliseconds.
    auto const id = new_preparation_run_id("a.b.c");
    EXPECT_TRUE(std::regex_match(id, std::regex("prep-a-b-c-[0-9]{13,}"))) << id;
}

TEST_F(PreparationProgress, transitions_of_a_run)
{
    struct Step {
        std::string name;
        std::function<void()> act;
        PreparationPhase phase;
        bool running;
        bool cancellable;
        std::string message;
        std::string last_log;
        std::optional<std::string> error;
    };
    auto const type = std::string("local.cutout");
    // The steps share one product type and build on each other, so their order matters. A cancel
    // request leaves the run going and only changes its phase and texts; the run ends when
    // fail_progress gets the cancel text. That text must match as a whole: with "download failed:
    // " in front of it, the run ends as Failed and keeps the error.
    std::vector<Step> const steps {
        {"queue", [&] { manager().queue_progress(type, kMessageQueuedWaiting); }, PreparationPhase::Idle, true, true, "queuedWaiting",
            "queuedWaiting", std::nullopt},
        {"update", [&] { manager().update_progress(type, PreparationPhase::Models, "m1", 2, 5, "installingModels", "installingModels"); },
            PreparationPhase::Models, true, true, "installingModels", "installingModels", std::nullopt},
        {"cancel", [&] { manager().request_cancel(type); }, PreparationPhase::Idle, true, true, "cancelRequested", "cancelRequestedShort",
            std::nullopt},
        {"canceled", [&] { manager().fail_progress(type, kPreparationCanceled); }, PreparationPhase::Canceled, false, false, "canceled",
            "preparationCanceledLog", std::nullopt},
        {"requeue", [&] { manager().queue_progress(type, kMessageQueuedWaiting); }, PreparationPhase::Idle, true, true, "queuedWaiting",
            "queuedWaiting", std::nullopt},
        {"failed", [&] { manager().fail_progress(type, "download failed: preparation canceled"); }, PreparationPhase::Failed, false, false,
            "failed", "preparationFailedLog:download failed: preparation canceled", "download failed: preparation canceled"},
        {"finished", [&] { manager().finish_progress(type, 5, 5); }, PreparationPhase::Completed, false, false, "pluginInstalled",
            "pluginInstalled", std::nullopt},
    };
    // Taken at the update step and compared at the cancel step, to show that a cancel request does
    // not start a new run.
    std::string run_id;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        auto const record = progress(type);
        EXPECT_EQ(record.phase, step.phase);
        EXPECT_EQ(record.running, step.running);
        EXPECT_EQ(record.cancellable, step.cancellable);
        EXPECT_EQ(record.message, step.message);
        ASSERT_FALSE(record.logs.empty());
        EXPECT_EQ(record.logs.back(), step.last_log);
        EXPECT_EQ(record.error, step.error);
        expect_stored(type);
        if (step.name == "update")
            run_id = record.run_id;
        // The request keeps the counts of the update, 2 of 5, but drops the current item m1.
        if (step.name == "cancel") {
            EXPECT_EQ(record.run_id, run_id);
            EXPECT_EQ(std::pair(record.completed_steps, record.total_steps), std::pair(2u, 5u));
            EXPECT_EQ(record.current_item, std::nullopt);
            EXPECT_EQ(error_of(manager().ensure_not_canceled(type)), kPreparationCanceled);
            EXPECT_EQ(error_of(manager().ensure_not_canceled(type)), kPreparationCanceled) << "the flag stays until cleared";
        }
        // Queuing again begins with a fresh log and sets the counts, which the update had put at 2
        // of 5, to 0 of 1.
        if (step.name == "requeue") {
            EXPECT_EQ(record.logs, std::vector<std::string> {"queuedWaiting"});
            EXPECT_EQ(std::pair(record.completed_steps, record.total_steps), std::pair(0u, 1u));
        }
        if (step.name == "canceled" || step.name == "failed" || step.name == "finished") {
            EXPECT_TRUE(manager().ensure_not_canceled(type).has_value()) << "ending a run clears the flag";
        }
    }
}

TEST_F(PreparationProgress, a_request_without_a_running_record_changes_nothing)
{
    // A request for a product type that has no record must neither create one nor leave a cancel
    // flag behind, or a later run of that type would be stopped at its first check.
    manager().request_cancel("none");
    EXPECT_EQ(manager().get_progress("none"), std::nullopt);
    // Clearing a flag that is not set is harmless, and so is repeating it.
    manager().clear_cancel("none");
    manager().clear_cancel("none");
    EXPECT_TRUE(manager().ensure_not_canceled("none").has_value());

    // Neither a log line nor download figures may create a record; only the calls that queue or
    // update a run do so here.
    manager().append_progress_log("none", "x");
    manager().update_download_progress("none", "model", 1, 2);
    EXPECT_EQ(manager().get_progress("none"), std::nullopt);
    EXPECT_EQ(store().get_progress("none").value(), std::nullopt);

    manager().queue_progress("p", kMessageQueuedWaiting);
    manager().fail_progress("p", "boom");
    auto const ended = progress("p");
    manager().request_cancel("p");
    // The whole records are compared, so not even the time of the last change may move once a run
    // has ended.
    EXPECT_EQ(progress("p"), ended);
    // The result tells whether the run was queued: true here because the failed record is no
    // longer running, and false on the next call, which finds the new one running.
    EXPECT_TRUE(manager().queue_progress_unless_running("p", kMessageQueuedWaiting));
    EXPECT_FALSE(manager().queue_progress_unless_running("p", "second")) << "a running record is left alone";
    EXPECT_EQ(progress("p").message, "queuedWaiting");
}

TEST_F(PreparationProgress, json_writes_every_key_in_order_with_nulls)
{
    manager().queue_progress("p", kMessageQueuedWaiting);
    auto const json = core::json_table::write_json(progress("p"));
    // Collected in the order of iteration, so that the comparison checks the sequence of the keys
    // as well as their presence.
    std::vector<std::string> keys;
    for (auto const& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {"runId", "productType", "running", "phase", "currentItem", "completedSteps", "totalSteps",
            "downloadedBytes", "totalBytes", "cancellable", "message", "logs", "error", "updatedAt"}));
    EXPECT_TRUE(json.at("currentItem").is_null());
    EXPECT_TRUE(json.at("totalBytes").is_null());
    EXPECT_TRUE(json.at("error").is_null());
    EXPECT_EQ(json.at("phase"), "idle");
}

TEST_F(PreparationProgress, download_figures_are_exact_in_memory_and_written_at_most_four_times_a_second)
{
    // Starts the record first, because download figures for a type without one are dropped.
    manager().update_progress("p", PreparationPhase::Models, "m", 0, 1, "installingModels");
    for (std::uint64_t bytes = 1; bytes <= 100; ++bytes)
        manager().update_download_progress("p", "model.bin", bytes, 100);
    EXPECT_EQ(progress("p").downloaded_bytes, 100u);
    EXPECT_EQ(progress("p").current_item, "model.bin");
    // Memory already holds 100 bytes, while the row may lag behind. This relies on the loop being
    // quick enough for its last update to fall between two writes.
    auto const stored = store().get_progress("p").value();
    ASSERT_TRUE(stored.has_value());
    EXPECT_LT(stored->downloaded_bytes, 100u) << "a burst of reads is not written each time";
    // A log line writes the record out at once, including the figures held back so far, so row and
    // memory agree again.
    manager().append_progress_log("p", "modelsInstalled:m");
    expect_stored("p");
}

TEST_F(PreparationProgress, history_keeps_one_row_per_run_newest_first_and_limited)
{
    ProductPreparationProgress record;
    record.product_type = "a";
    for (int run = 0; run < 14; ++run) {
        record.run_id = "run-" + std::to_string(run);
        record.updated_at = 1000 + run;
        ASSERT_TRUE(store().upsert_progress(record).has_value());
    }
    // Storing run-13 a second time replaces its row, in the history too; the message "again" below
    // shows that the later values won.
    record.run_id = "run-13";
    record.updated_at = 5000;
    record.message = "again";
    ASSERT_TRUE(store().upsert_progress(record).has_value());
    record.product_type = "b";
    for (int run = 0; run < 10; ++run) {
        record.run_id = "b-" + std::to_string(run);
        record.updated_at = 100 + run;
        ASSERT_TRUE(store().upsert_progress(record).has_value());
    }
    // Newest first, the list goes from run-13 down to run-2, which makes 12 of the 14 runs; the
    // two oldest fall outside the limit.
    auto const of_a = store().list_history("a").value();
    ASSERT_EQ(of_a.size(), infra::db::kHistoryLimitForProduct);
    EXPECT_EQ(of_a.front().run_id, "run-13");
    EXPECT_EQ(of_a.front().message, "again");
    EXPECT_EQ(of_a.back().run_id, "run-2");
    EXPECT_EQ(store().list_history(std::nullopt).value().size(), infra::db::kHistoryLimitForAll);
    // An empty product type is a filter that matches no row here, whereas nullopt asks for the
    // runs of all types.
    EXPECT_TRUE(store().list_history("").value().empty());
    // Current records are kept one per product type, so the 24 runs leave just two of them, each
    // from the run stored last.
    EXPECT_EQ(store().list_progresses().value().size(), 2u);
    EXPECT_EQ(store().get_progress("a").value()->run_id, "run-13");
}

TEST_F(PreparationProgress, interrupted_runs_end_failed_at_start)
{
    manager().queue_progress("cut", kMessageQueuedWaiting);
    // Leaves this run in the middle of a phase with two log lines, while the other one is properly
    // finished; only the first counts as interrupted.
    manager().update_progress("cut", PreparationPhase::Workflow, "wf", 1, 3, "installingWorkflow:wf", "installingWorkflow:wf");
    manager().queue_progress("done", kMessageQueuedWaiting);
    manager().finish_progress("done", 1, 1);
    auto const done = progress("done");

    // Has no records in memory from the first manager, so what it knows about the runs must come
    // from the database.
    ProductPreparationManager restarted {infra::db::PreparationRepository(settings().database())};
    ASSERT_TRUE(restarted.mark_interrupted_runs().has_value());
    auto const cut = restarted.get_progress("cut").value();
    EXPECT_EQ(cut.phase, PreparationPhase::Failed);
    EXPECT_FALSE(cut.running);
    EXPECT_FALSE(cut.cancellable);
    EXPECT_EQ(cut.message, infra::db::kInterruptedMessage);
    // The earlier log lines are replaced by the interruption message, not extended by it.
    EXPECT_EQ(cut.logs, std::vector<std::string> {std::string(infra::db::kInterruptedMessage)});
    EXPECT_EQ(cut.error, std::string(infra::db::kInterruptedError));
    EXPECT_EQ(restarted.get_progress("done"), done);
    // The history row of the same run is closed as well. No second row appears, and the run does
    // not stay listed as running.
    auto const history = restarted.repository().list_history("cut").value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history.front().running);
    EXPECT_EQ(history.front().phase, PreparationPhase::Failed);
}

TEST_F(PreparationProgress, unknown_phase_or_broken_logs_fail_the_read)
{
    manager().queue_progress("p", kMessageQueuedWaiting);
    auto const& database = settings().database();
    struct Case {
        std::string_view sql;
        std::string_view error;
    };
    // The second statement also sets the phase back to a known one, since otherwise the first
    // fault would still be reported in place of the broken logs. One bad row makes the whole list
    // fail, not just its own read.
    for (auto const& c : {Case {"UPDATE preparation_jobs SET phase = 'paused'", "unknown preparation phase: paused"},
             Case {"UPDATE preparation_jobs SET phase = 'idle', logs_json = '{'", "invalid logs_json: {"}}) {
        ASSERT_TRUE(database.with_connection([&](infra::db::Connection& connection) { return connection.execute(c.sql); }).has_value());
        EXPECT_EQ(error_of(store().get_progress("p")), c.error);
        EXPECT_EQ(error_of(store().list_progresses()), c.error);
    }
}

} // namespace
} // namespace velmora::core::preparation

namespace velmora::core::preparation {
namespace {

// The old tables must exist before the database is opened, because opening is what brings them to
// the present form. A row with an unknown phase then fails each read that includes it, while the
// history of another product type stays readable.
TEST(PreparationStore, legacy_rows_gain_run_ids_and_an_unknown_phase_fails_their_read)
{
    velmora::testing::TempDir folder;
    auto const path = folder / ".local/app.db";
    std::filesystem::create_directories(path.parent_path());
    velmora::testing::db::build_legacy_database(path, "preparation_task_type");
    auto database = infra::db::Database::open(path);
    ASSERT_TRUE(database.has_value()) << database.error().message;
    infra::db::PreparationRepository store(*database);

    // The old table's phase "done" is none of the nine phases.
    EXPECT_EQ(error_of(store.list_progresses()), "unknown preparation phase: done");
    EXPECT_EQ(error_of(store.get_progress("image_upscale")), "unknown preparation phase: done");
    EXPECT_EQ(error_of(store.list_history(std::nullopt)), "unknown preparation phase: done");
    auto const video = store.list_history("video_cut");
    ASSERT_TRUE(video.has_value()) << video.error().message;
    ASSERT_EQ(video->size(), 1u);
    // A history entry has its own shape: unlike the current record it has no currentItem or
    // cancellable key, and its message, logs and error come before the step counts.
    EXPECT_EQ(core::json_table::write_json(video->front()).dump(),
        R"({"runId":"run-2","productType":"video_cut","running":false,"phase":"failed","message":"no disk","logs":[],"error":"disk full",)"
        R"("completedSteps":1,"totalSteps":4,"downloadedBytes":0,"totalBytes":null,"updatedAt":1700000009000})");
}

} // namespace
} // namespace velmora::core::preparation
