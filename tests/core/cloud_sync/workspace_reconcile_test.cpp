/*
 * Exercises the code that feeds finished cloud tasks back into stored workspace documents and
 * library rows. The first tests call pure functions on Task values and JSON held in memory. The
 * LibraryReconciliation tests work on a real database file: they insert rows and tasks, run a
 * reconcile call, then read the stored text back. Most patch tests compare both the returned
 * changed flag and the resulting document.
 */
#include <gtest/gtest.h>

#include "core/cloud_sync/workspace_reconcile.h"
#include "core/tasks/task_snapshot.h"
#include "infra/db/database.h"
#include "support/temp_dir.h"

namespace velmora::core::cloud_sync {
namespace {

using nlohmann::json;
using velmora::testing::TempDir;

// Builds a canvas item still waiting for task `child`. The id appears twice, in the placeholder
// path and in generating.childTaskId; a later case shows that the path alone is enough for a
// match.
json waiting(std::string const& child) { return {{"assetPath", "generating://" + child}, {"generating", {{"childTaskId", child}}}}; }

TEST(TaskSnapshot, names_the_remote_task_and_echoes_the_input_without_reserved_keys)
{
    Task task;
    task.product_type = "cloud.main_image";
    task.input = {{"prompt", "p"}, {"__cloudPointsDebited", true}, {"_single", 1}};
    infra::cloud_api::CloudTaskResponse reply;
    reply.id = "ct-1";
    reply.provider = "fal";
    reply.provider_task_id = "f-1";
    auto snapshot = build_cloud_task_snapshot(task, reply);
    // Comparing the dumped text is stable because nlohmann's default object type keeps its keys
    // sorted. In the echo, the key with two leading underscores is gone while `_single`, with one,
    // survives.
    EXPECT_EQ(snapshot.dump(),
        R"({"assetCount":0,"assets":[],"cloudTaskId":"ct-1","echo":{"_single":1,"prompt":"p"},)"
        R"("message":"cloud task submitted","primaryAsset":null,"productType":"cloud.main_image",)"
        R"("provider":"fal","providerTaskId":"f-1","resultText":null})");

    // Values in the reply's own output take precedence over the generated ones. The empty message
    // matters here: it must stay empty and not fall back to "cloud task submitted".
    reply.output = json {{"echo", {1, 2}}, {"message", ""}};
    reply.result_text = "text";
    snapshot = build_cloud_task_snapshot(task, reply);
    EXPECT_EQ(snapshot["echo"], json({1, 2}));
    EXPECT_EQ(snapshot["message"], "");
    EXPECT_EQ(snapshot["resultText"], "text");
}

TEST(TaskSnapshot, path_helpers)
{
    EXPECT_EQ(normalize_path_for_match("C:\\w\\p\\"), "C:/w/p");
    // Trailing separators are all stripped, so a path made only of slashes becomes empty instead
    // of staying "/".
    EXPECT_EQ(normalize_path_for_match("///"), "");
    EXPECT_EQ(file_name_from_path("a\\b\\c.png"), "c.png");
    // A path ending in a separator has no last component, so the fixed fallback name is returned.
    EXPECT_EQ(file_name_from_path("/a/b/"), "output.png");
    EXPECT_TRUE(workspace_output_is_video_path("/a/B.MOV"));
    EXPECT_FALSE(workspace_output_is_video_path("/a/b.gif"));

    Task task;
    // A primaryPath of blanks counts as missing. The lookup then moves on to savedPaths and
    // returns its first entry trimmed.
    task.output = json {{"primaryPath", "  "}, {"savedPaths", {" /a.png ", "/b.png"}}};
    EXPECT_EQ(resolve_task_output_primary_path(task), "/a.png");
    task.input = {{"custom_base_name", " 爆款视频复刻 "}};
    EXPECT_TRUE(viral_replica_canvas_label_matches(task));

    // The first two directories both normalise to "/w/p", and the later entry replaces the earlier
    // one. The "/" entry normalises to an empty string and gets no place in the index.
    auto const index = build_product_dir_index({{"prod-new", "/w/p/"}, {"prod-old", "\\w\\p"}, {"prod-none", "/"}});
    EXPECT_EQ(index, (std::map<std::string, std::string> {{"/w/p", "prod-old"}}));
}

TEST(TaskSnapshot, viral_replica_label_is_the_feature_name_in_any_ui_language)
{
    struct Case {
        json name;
        bool matches;
    };
    // Surrounding blanks are trimmed, but otherwise the match is on the whole label and is case
    // sensitive: lower-case "viral" and a label with " 2" appended both fail. A name that is not a
    // string is a plain mismatch, not an error.
    Case const cases[] = {
        {"Viral video replica", true},
        {"爆款视频复刻", true},
        {" 爆款影片複刻 ", true},
        {"Réplica de vídeo viral", true},
        {"バズ動画の再現", true},
        {"Réplique de vidéo virale", true},
        {"爆款影片復刻", true},
        {"viral video replica", false},
        {"Réplica de vídeo", false},
        {"爆款视频复刻 2", false},
        {"", false},
        {json::array({"Viral video replica"}), false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name.dump());
        Task task;
        task.input = {{"custom_base_name", test_case.name}};
        EXPECT_EQ(viral_replica_canvas_label_matches(task), test_case.matches);
    }
    // A task with no custom_base_name at all is also a mismatch.
    EXPECT_FALSE(viral_replica_canvas_label_matches(Task {}));
}

TEST(WorkspaceSnapshotPatch, set_and_detail_images_fill_every_waiting_item)
{
    struct Case {
        char const* name;
        json items;
        TaskStatus status;
        std::optional<std::string> primary;
        // Null means that the patch must report no change and leave the items as they were.
        json expected;
    };
    json const placeholder_only = {{"assetPath", "generating://t1"}};
    // On success each item waiting for t1 is replaced and loses its generating object, while the
    // item for t2 is untouched. The media type is "image" even for the .mp4 result. A failed task
    // keeps the placeholder path and gains a status inside generating. Success without a path
    // changes nothing, and neither does a running task, even when a path is supplied.
    Case const cases[] = {
        {"two items waiting, success", {waiting("t1"), waiting("t1"), waiting("t2")}, TaskStatus::Success, "/o/r.mp4",
            {{{"assetPath", "/o/r.mp4"}, {"assetName", "r.mp4"}, {"mediaType", "image"}},
                {{"assetPath", "/o/r.mp4"}, {"assetName", "r.mp4"}, {"mediaType", "image"}}, waiting("t2")}},
        {"placeholder without generating", {placeholder_only}, TaskStatus::Success, "/o/r.png",
            {{{"assetPath", "/o/r.png"}, {"assetName", "r.png"}, {"mediaType", "image"}}}},
        {"success without a path", {waiting("t1")}, TaskStatus::Success, std::nullopt, json()},
        {"failed", {waiting("t1")}, TaskStatus::Failed, std::nullopt,
            {{{"assetPath", "generating://t1"}, {"generating", {{"childTaskId", "t1"}, {"status", "failed"}}}}}},
        {"running", {waiting("t1")}, TaskStatus::Running, "/o/r.png", json()},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        json document {{"items", test_case.items}, {"zoom", 2}};
        auto const changed = patch_set_or_detail_snapshot(document, "t1", test_case.status, test_case.primary);
        EXPECT_EQ(changed, !test_case.expected.is_null());
        EXPECT_EQ(document["items"], test_case.expected.is_null() ? test_case.items : test_case.expected);
        // Keys beside items must survive the patch.
        EXPECT_EQ(document["zoom"], 2);
    }
}

TEST(WorkspaceSnapshotPatch, workspace_videos_append_unmatched_results_in_two_columns)
{
    struct Case {
        char const* name;
        json items;
        std::string primary;
        // The item expected at the end of the list, or null when the result must not be added.
        json appended;
    };
    json const other = {{"assetPath", "/x.png"}};
    // New items go onto a two-column grid that starts at 40,40 with a step of 696 both ways. With
    // three items present the new one has index 3, so column 3 % 2 = 1 and row 3 / 2 = 1, giving
    // 40 + 696 = 736 for x and y. In the last case the existing path equals the result once its
    // backslashes and trailing separator are normalised, so no second copy is appended.
    Case const cases[] = {
        {"empty canvas", json::array(), "/o/clip.MP4",
            {{"assetPath", "/o/clip.MP4"}, {"assetName", "clip.MP4"}, {"mediaType", "video"}, {"x", 40}, {"y", 40}, {"scaleX", 1},
                {"scaleY", 1}, {"centered", false}}},
        {"three items", {other, other, other}, "/o/a.png",
            {{"assetPath", "/o/a.png"}, {"assetName", "a.png"}, {"mediaType", "image"}, {"x", 736}, {"y", 736}, {"scaleX", 1},
                {"scaleY", 1}, {"centered", false}}},
        {"already shown", {{{"assetPath", "\\o\\a.png\\"}}}, "/o/a.png", json()},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        json document {{"items", test_case.items}};
        auto const changed = patch_workspace_video_snapshot(document, "t9", TaskStatus::Success, test_case.primary);
        EXPECT_EQ(changed, !test_case.appended.is_null());
        if (!test_case.appended.is_null()) {
            EXPECT_EQ(document["items"].back(), test_case.appended);
        }
    }
    // A document that is not an object is turned into one with an empty items list, yet the call
    // returns false because no item was patched.
    json not_an_object = json::array();
    EXPECT_FALSE(patch_workspace_video_snapshot(not_an_object, "t9", TaskStatus::Failed, std::nullopt));
    EXPECT_EQ(not_an_object, (json {{"items", json::array()}}));
}

// Gives each test its own database file, with a task service and a library store built on it.
// Tests link the two sides through ids: add_item writes a row whose last_task_id names a task,
// finished stores that task, and item reads back what a reconcile call made of the row.
class LibraryReconciliation : public ::testing::Test {
protected:
    void add_item(std::string const& table, std::string const& id, std::string const& task_id) const
    {
        ASSERT_TRUE(m_database
                        .with_connection([&](infra::db::Connection& connection) {
                            // The table name is concatenated because SQL parameters can stand only
                            // for values, not identifiers. The ids are bound.
                            return connection.execute("INSERT INTO " + table
                                    + " (id, name, status, form_input_json, last_task_id, created_at, updated_at) "
                                      "VALUES (?1, 'n', 'generating', '{}', ?2, 1, 1)",
                                {id, task_id});
                        })
                        .has_value());
    }
    // Joins three columns into one string such as "failed||provider refused", so a single
    // comparison covers them all. In SQL, joining with NULL gives NULL, hence the ifnull around
    // error_message. The second value() unwraps the optional row, so an unknown id throws.
    std::string item(std::string const& table, std::string const& id) const
    {
        return m_database
            .with_connection([&](infra::db::Connection& connection) {
                return connection.query_optional_row(
                    "SELECT status || '|' || image_path || '|' || ifnull(error_message, '<null>') FROM " + table + " WHERE id = ?1", {id},
                    [](infra::db::Row const& row) { return row.text(0); });
            })
            .value()
            .value();
    }
    // Stores a task under a chosen id and status and returns a copy. Despite the name, the status
    // may also be Running.
    Task finished(std::string const& id, TaskStatus status, std::optional<std::string> error = std::nullopt) const
    {
        auto task = Task::create({.product_type = "cloud.model_generate"}).value();
        // The generated id has to be replaced before the insert, since library rows refer to the
        // task by this id.
        task.id = id;
        task.status = status;
        task.error = std::move(error);
        // The path is set whatever the status, which lets the failed and canceled cases show that
        // only success copies it into the row.
        task.output = json {{"primaryPath", "/o/" + id + ".png"}};
        EXPECT_TRUE(m_tasks.repository().insert_task(task).has_value());
        return task;
    }

    // Members are constructed in this order and destroyed in reverse: the folder must exist before
    // the database opens inside it, and the service and store are built from the open database.
    TempDir m_folder;
    infra::db::Database m_database = infra::db::Database::open(m_folder / "app.db").value();
    TaskService m_tasks {infra::db::TaskRepository(m_database)};
    LibraryRepository m_store {m_database};
};

TEST_F(LibraryReconciliation, catch_up_marks_items_by_their_tasks_state)
{
    struct Case {
        std::string task_id;
        TaskStatus status;
        std::optional<std::string> error;
        std::string expected;
    };
    // A failed task passes on its error, or leaves the column NULL when it has none. A canceled
    // task without an error gets a fixed message instead. A running task leaves the row in its
    // inserted state.
    Case const cases[] = {
        {"task-ok", TaskStatus::Success, std::nullopt, "success|/o/task-ok.png|<null>"},
        {"task-bad", TaskStatus::Failed, "provider refused", "failed||provider refused"},
        {"task-quiet", TaskStatus::Failed, std::nullopt, "failed||<null>"},
        {"task-stop", TaskStatus::Canceled, std::nullopt, "failed||任务已取消"},
        {"task-busy", TaskStatus::Running, std::nullopt, "generating||<null>"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.task_id);
        add_item("model_library", "model-" + test_case.task_id, test_case.task_id);
        add_item("scene_library", "scene-" + test_case.task_id, test_case.task_id);
        (void)finished(test_case.task_id, test_case.status, test_case.error);
        // The padded id must be trimmed before the lookup. This one call updates the rows of both
        // tables.
        reconcile_generating_library_item_with_task(m_tasks, m_store, " " + test_case.task_id + " ");
        EXPECT_EQ(item("model_library", "model-" + test_case.task_id), test_case.expected);
        EXPECT_EQ(item("scene_library", "scene-" + test_case.task_id), test_case.expected);
    }
}

TEST_F(LibraryReconciliation, snapshots_are_patched_in_the_store)
{
    auto task = finished("task-v", TaskStatus::Success);
    // Changes only the local copy; the stored task keeps the product type given by finished.
    task.product_type = "cloud.storyboard_to_video";
    // Succeeds without creating a snapshot for prod-1, whereas the video call below creates one
    // from nothing and places its item at the first grid position.
    ASSERT_TRUE(reconcile_snapshot_set_or_detail_image(task, task.id, "prod-1", m_store).has_value());
    EXPECT_FALSE(m_store.workspace_snapshot("prod-1").value().has_value());

    ASSERT_TRUE(reconcile_snapshot_workspace_video_or_precise(task, task.id, "prod-1", m_store).has_value());
    auto const stored = json::parse(m_store.workspace_snapshot("prod-1").value().value());
    EXPECT_EQ(stored["items"][0]["assetPath"], "/o/task-v.png");
    EXPECT_EQ(stored["items"][0]["x"], 40);

    // Stored text that does not parse is no error for the caller, and it must not be overwritten
    // with a fresh document.
    ASSERT_TRUE(m_store.upsert_workspace_snapshot("prod-2", "not json", 1).has_value());
    ASSERT_TRUE(reconcile_snapshot_workspace_video_or_precise(task, task.id, "prod-2", m_store).has_value());
    EXPECT_EQ(m_store.workspace_snapshot("prod-2").value(), "not json");
}

TEST_F(LibraryReconciliation, a_document_nesting_too_deep_to_read_is_left_as_stored)
{
    auto const task = finished("task-deep", TaskStatus::Success);
    // Deep enough that handling the nesting with one call frame per level would be likely to
    // exhaust the stack.
    constexpr std::size_t kDepth = 1'000'000;
    // The items list holds a placeholder for this very task, so a reader that accepted the
    // document would have something to patch and the stored text would change.
    auto const stored
        = R"({"items":[{"assetPath":"generating://task-deep"}],"deep":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}";
    ASSERT_TRUE(m_store.upsert_workspace_snapshot("prod-deep", stored, 1).has_value());
    ASSERT_TRUE(reconcile_snapshot_set_or_detail_image(task, task.id, "prod-deep", m_store).has_value());
    ASSERT_TRUE(reconcile_snapshot_workspace_video_or_precise(task, task.id, "prod-deep", m_store).has_value());
    EXPECT_EQ(m_store.workspace_snapshot("prod-deep").value(), stored);
}

} // namespace
} // namespace velmora::core::cloud_sync
