/*
 * Runs the model and scene image libraries through orders, regeneration, scene import, deletion
 * and completion, and checks rows, tasks and files against each other. An order stores an item in
 * Generating state together with a task, and the item's last_task_id ties the two. The last test
 * carries such tasks through the cloud executor and then the sync pass, which fills in status,
 * error and image path. Importing a scene needs no cloud task: it copies a picture into the
 * library folder and stores a finished item at once. Calls share nothing but the application state
 * and the workspace folder.
 */
#include "core/library/image_library_actions.h"

#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/cloud_sync/sync_pass.h"
#include "core/execution/cloud_executor.h"
#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "core/tasks/task_creation.h"
#include "support/image_library_app.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::library {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;

class ImageLibraries : public velmora::testing::ImageLibraryApp {
protected:
    // Built anew for each call from what the state hands out, so nothing remembered inside one
    // actions object can carry a result over to the next call. Threads that call this at the same
    // time each work on an object of their own.
    ImageLibraryActions actions()
    {
        auto const& s = state();
        return {s.model_library_repository(), s.scene_library_repository(), s.settings_repository(),
            TaskActions(s.product_manager(), s.task_service(), s.task_token_store(), s.scheduler())};
    }

    static json model_form(std::string const& name)
    {
        return {{"model_name", name}, {"model_gender", "female"}, {"model_skin_tone", "natural"}, {"model_age_stage", "young_adult"},
            {"model_race", "east_asian"}, {"model_key", "doubao-seedream-5.0-lite"}};
    }

    // The token goes in with blanks around it, and the token store is later expected to hold it as
    // "token-1". A refused order is recorded as a failure but does not stop the test, which goes
    // on with an empty order.
    ImageLibraryOrder create_model(std::string const& name)
    {
        auto created = actions().create_item(ImageLibrary::Models, model_form(name), " token-1 ");
        EXPECT_TRUE(created.has_value()) << error_of(created);
        return created.value_or(ImageLibraryOrder {});
    }

    AppResult<ImageLibraryItem> import_scene(std::string const& name, fs::path const& file)
    {
        return actions().import_scene(name, file.string());
    }

    // The name may carry a subfolder, as "0/s.png" does. These sources lie outside the library
    // folders, so an import has to copy them in.
    fs::path picture(std::string const& name, std::string const& bytes = "scene bytes")
    {
        auto path = m_app.folder() / "pics" / name;
        write_file(path, bytes);
        return path;
    }

    // The listing is asked for with a limit of 100, so the result serves to tell no task from
    // some, not to count large numbers.
    std::size_t task_count() { return state().list_tasks_recent(100).value().size(); }
};

// No picture has been written when the second and third orders arrive, so a check for free names
// that looked only at files would hand out "Anna" three times. The recorded items have to count as
// well, which gives Anna, Anna2 and Anna3.
TEST_F(ImageLibraries, orders_get_unique_base_names_and_keep_the_token_in_the_task_alone)
{
    std::vector<std::string> bases;
    for (int index = 0; index < 3; ++index) {
        auto const created = create_model("Anna");
        auto const& model = created.item;
        EXPECT_EQ(model.id, "model-" + created.task.id);
        EXPECT_EQ(model.name, "Anna");
        EXPECT_EQ(model.status, ImageLibraryStatus::Generating);
        EXPECT_EQ(model.last_task_id, created.task.id);
        EXPECT_EQ(model.form_input.at("output_dir"), (m_workspace / "模特库").string());
        EXPECT_FALSE(model.form_input.contains(kCloudAccessTokenKey));
        // The whole task is searched as text, so a token would show up under whatever key or depth
        // it was stored.
        EXPECT_EQ(core::json_table::write_json(created.task).dump().find("token-1"), std::string::npos);
        EXPECT_EQ(state().model_library_repository().get_by_id(model.id).value(), model);
        bases.push_back(model.form_input.at("custom_base_name"));
    }
    EXPECT_EQ(bases, (std::vector<std::string> {"Anna", "Anna2", "Anna3"}));

    auto const listed = state().model_library_repository().list_all().value();
    ASSERT_EQ(listed.size(), 3u);
    // Reads the task back from the database, since the checks in the loop saw only the task handed
    // back by the call.
    auto const task = state().task_service().get_task(listed[0].last_task_id).value();
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->input.dump().find("token-1"), std::string::npos);
    // A store error is turned into a missing token here, so either one fails the comparison
    // instead of throwing.
    EXPECT_EQ(state().task_token_store().get(task->id).value_or(std::nullopt), "token-1");
}

// The item's earlier base name still counts as taken when its next one is chosen, so regenerating
// "Anna" yields "Anna2" and the new picture cannot land on the name of the earlier one. The row
// keeps its id and creation time, while the task is a new one.
TEST_F(ImageLibraries, regenerating_counts_the_items_own_base_name)
{
    auto const first = create_model("Anna");
    auto const id = first.item.id;
    auto form = model_form(" Anna ");
    // These three keys are not the caller's to choose: the base name and the output folder are
    // replaced, and the token is left out of the stored form.
    form["custom_base_name"] = "Mine";
    form["output_dir"] = "/elsewhere";
    form[std::string(kCloudAccessTokenKey)] = "smuggled";
    auto const regenerated = actions().regenerate_item(ImageLibrary::Models, id, form, "token-2");
    ASSERT_TRUE(regenerated.has_value()) << error_of(regenerated);
    auto const& model = regenerated->item;
    EXPECT_EQ(model.id, id);
    EXPECT_EQ(model.created_at, first.item.created_at);
    EXPECT_EQ(model.form_input.at("custom_base_name"), "Anna2");
    EXPECT_EQ(model.form_input.at("output_dir"), (m_workspace / "模特库").string());
    EXPECT_FALSE(model.form_input.contains(kCloudAccessTokenKey));
    EXPECT_EQ(model.last_task_id, regenerated->task.id);
    EXPECT_EQ(model.image_path, "");
}

TEST_F(ImageLibraries, refusals_create_no_task)
{
    struct Case {
        json form;
        std::string_view expected;
    };
    // A name that is blank, not a string or absent gives the same message in each case. Only a
    // form that is no object at all is told apart from these.
    Case const cases[] = {
        {json::array({"Anna"}), kFormInputNotObject},
        {{{"model_name", "   "}}, kModelNameEmpty},
        {{{"model_name", 5}}, kModelNameEmpty},
        {json::object(), kModelNameEmpty},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(actions().create_item(ImageLibrary::Models, c.form, "t")), c.expected) << c.form;
    EXPECT_EQ(error_of(actions().create_item(ImageLibrary::Scenes, {{"scene_name", ""}}, "t")), kSceneNameEmpty);
    EXPECT_EQ(error_of(actions().regenerate_item(ImageLibrary::Models, "model-none", model_form("A"), "t")), kModelNotFound);
    EXPECT_EQ(error_of(actions().regenerate_item(ImageLibrary::Scenes, "scene-none", {{"scene_name", "A"}}, "t")), kSceneNotFound);

    auto const imported = import_scene("Beach", picture("beach.png"));
    ASSERT_TRUE(imported.has_value()) << error_of(imported);
    // The form itself is complete, with a name and a model key, so the refusal rests on the item
    // having been imported.
    EXPECT_EQ(error_of(actions().regenerate_item(ImageLibrary::Scenes, imported->id, {{"scene_name", "A"}, {"model_key", "m"}}, "t")),
        kImportedSceneNoRegenerateKey);
    // One count covers all the calls above, the successful import included, because an import
    // leaves no task row behind.
    EXPECT_EQ(task_count(), 0u);
}

// The name is used in two ways. Trimming "  Beach: Sunset.  " gives the item name "Beach:
// Sunset.", and for the file the colon then becomes "_" and the last dot is dropped, giving
// "Beach_ Sunset". The extension comes from the source in lower case, so photo.JPG ends up as a
// .jpg file.
TEST_F(ImageLibraries, imports_a_scene_under_its_cleaned_name_without_overwriting_files)
{
    auto const photo = picture("photo.JPG", "new");
    fs::create_directories(m_workspace / "场景库");
    // This file has no row, so the numbering must look at the folder too: "Beach_ Sunset" is taken
    // and the import moves on to "Beach_ Sunset2".
    write_file(m_workspace / "场景库/Beach_ Sunset.jpg", "unrecorded");
    auto const imported = import_scene("  Beach: Sunset.  ", photo);
    ASSERT_TRUE(imported.has_value()) << error_of(imported);
    EXPECT_EQ(imported->name, "Beach: Sunset.");
    EXPECT_EQ(imported->status, ImageLibraryStatus::Success);
    EXPECT_TRUE(imported->imported());
    EXPECT_TRUE(imported->id.starts_with(kSceneImportIdPrefix));
    EXPECT_TRUE(imported->last_task_id.starts_with(kSceneImportTaskPrefix));
    EXPECT_EQ(imported->image_path, (m_workspace / "场景库/Beach_ Sunset2.jpg").string());
    // Compares the whole form, so a key added to or missing from an imported scene fails here.
    EXPECT_EQ(imported->form_input,
        json({{"scene_name", "Beach: Sunset."}, {"__sceneLibraryImported", true}, {"custom_base_name", "Beach_ Sunset2"}}));
    EXPECT_EQ(read_file(m_workspace / "场景库/Beach_ Sunset.jpg"), "unrecorded");
    EXPECT_EQ(read_file(m_workspace / "场景库/Beach_ Sunset2.jpg"), "new");
    EXPECT_TRUE(fs::exists(photo));

    // The name is already trimmed this time, yet it cleans to the same stem. With the bare name
    // and number 2 both in use, the copy gets number 3.
    auto const again = import_scene("Beach: Sunset.", photo);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->image_path, (m_workspace / "场景库/Beach_ Sunset3.jpg").string());

    struct Case {
        std::string name;
        fs::path file;
        std::string_view expected;
    };
    // A folder is refused with the same key as a missing file. The name ". ." is refused because
    // of its characters, although it is not blank.
    Case const cases[] = {
        {"  ", photo, kSceneNameEmptyKey},
        {"A", m_app.folder() / "pics/none.png", kSceneImageInvalidKey},
        {"A", m_app.folder() / "pics", kSceneImageInvalidKey},
        {"A", picture("noextension"), kSceneImageExtUnknownKey},
        {". .", photo, kSceneNameInvalidCharsKey},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(import_scene(c.name, c.file)), c.expected) << c.name;
    // Replaced characters do count as a usable name: each "?" becomes "_", so the file is called
    // "__.jpg".
    auto const marks = import_scene("??", photo);
    ASSERT_TRUE(marks.has_value()) << error_of(marks);
    EXPECT_EQ(marks->image_path, (m_workspace / "场景库/__.jpg").string());
}

// Each source holds its own number as content. Distinct paths alone would not show that one copy
// had written over another, so the bytes are compared as well.
TEST_F(ImageLibraries, concurrent_scene_imports_of_one_name_give_separate_files)
{
    constexpr int kImports = 6;
    // Sized before a thread starts, and each thread writes only its own element, so the vector
    // needs no lock.
    std::vector<std::string> paths(kImports);
    std::vector<std::thread> threads;
    for (int index = 0; index < kImports; ++index) {
        auto const file = picture(fmt::format("{}/s.png", index), std::to_string(index));
        // The index and the file are copied into the lambda because both change or end with the
        // loop pass while the thread may still be running.
        threads.emplace_back([&, index, file] {
            auto imported = import_scene("Same", file);
            // A failed import leaves its error text in place of a path, so the checks after the
            // loop fail and print the reason.
            paths[index] = imported ? imported->image_path : error_of(imported);
        });
    }
    // The paths may be read only after the joins, which also have to come before the vectors used
    // by the threads are destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), std::size_t(kImports));
    for (int index = 0; index < kImports; ++index)
        EXPECT_EQ(read_file(paths[index]), std::to_string(index)) << paths[index];
}

TEST_F(ImageLibraries, deleting_removes_the_image_then_the_row)
{
    // Deleting an id that has no row counts as success, so a repeated deletion does no harm.
    EXPECT_TRUE(actions().delete_item(ImageLibrary::Scenes, "scene-none").has_value());
    auto const imported = import_scene("Beach", picture("b.png")).value();
    ASSERT_TRUE(actions().delete_item(ImageLibrary::Scenes, imported.id).has_value());
    EXPECT_FALSE(fs::exists(imported.image_path));
    EXPECT_TRUE(state().scene_library_repository().list_all().value().empty());

    auto const gone = import_scene("Gone", picture("g.png")).value();
    // The picture disappears behind the library's back. Deletion must still drop the row, or the
    // item could not be got rid of.
    fs::remove(gone.image_path);
    ASSERT_TRUE(actions().delete_item(ImageLibrary::Scenes, gone.id).has_value());
    EXPECT_TRUE(state().scene_library_repository().list_all().value().empty());
}

// A row may name any path; only a file strictly inside the item's own library
// folder is removed, and the row goes either way.
TEST_F(ImageLibraries, deleting_leaves_files_outside_the_library_folder)
{
    write_file(m_app.folder() / "outside/secret.png", "secret");
    write_file(m_workspace / "模特库/kept.png", "model");
    fs::create_directories(m_workspace / "场景库");
    // The link makes a file from outside appear below the scene folder, so comparing the path text
    // alone would take it for the library's own.
    fs::create_directory_symlink(m_app.folder() / "outside", m_workspace / "场景库/linked");
    struct Case {
        ImageLibrary library;
        fs::path image;
        bool removed;
    };
    // The refused paths lead outside directly, through the link or through "..", name the library
    // folder itself, or lie in the other library. "Models/../模特库/kept.png" is left alone too,
    // although its text reduces to a file in the model folder. The two removable ones show that
    // folder names of other locales, "Scenes" and "模特庫", also count as the item's own library.
    Case const cases[] = {
        {ImageLibrary::Scenes, m_app.folder() / "outside/secret.png", false},
        {ImageLibrary::Scenes, m_workspace / "场景库/linked/secret.png", false},
        {ImageLibrary::Scenes, m_workspace / "场景库/../outside/../../outside/secret.png", false},
        {ImageLibrary::Scenes, m_workspace / "场景库", false},
        {ImageLibrary::Scenes, m_workspace / "模特库/kept.png", false},
        {ImageLibrary::Models, m_app.folder() / "outside/secret.png", false},
        {ImageLibrary::Models, m_workspace / "Models/../模特库/kept.png", false},
        {ImageLibrary::Models, m_workspace / "场景库/linked/secret.png", false},
        {ImageLibrary::Scenes, m_workspace / "Scenes/en.png", true},
        {ImageLibrary::Models, m_workspace / "模特庫/tw.png", true},
    };
    int number = 0;
    for (auto const& [library, image, removed] : cases) {
        // Only files due to be removed are written here. The others were made once before the loop
        // and have to outlast every case.
        if (removed)
            write_file(image, "ours");
        auto const& repository = library == ImageLibrary::Models ? state().model_library_repository() : state().scene_library_repository();
        // The row is inserted directly, because an import records only the path of its own copy
        // inside the library.
        ImageLibraryItem const item {fmt::format("item-{}", ++number), "name", ImageLibraryStatus::Success, json::object(), image.string(),
            "task", std::nullopt, 1, 1};
        ASSERT_TRUE(repository.insert(item).has_value());
        ASSERT_TRUE(actions().delete_item(library, item.id).has_value()) << image;
        EXPECT_EQ(repository.get_by_id(item.id).value(), std::nullopt) << image;
        if (removed) {
            EXPECT_FALSE(fs::exists(image)) << image;
        }
    }
    EXPECT_EQ(read_file(m_app.folder() / "outside/secret.png"), "secret");
    EXPECT_EQ(read_file(m_workspace / "模特库/kept.png"), "model");
    EXPECT_TRUE(fs::is_directory(m_workspace / "场景库"));
}

// The whole road: an order's task is submitted by the cloud executor and
// finished by the sync pass, which completes the library item.
TEST_F(ImageLibraries, items_complete_fail_or_are_canceled_through_the_cloud_sync)
{
    auto const token = m_cloud.issue_access_token();
    // An evenly coloured picture of 8 by 8 pixels with 3 channels, so 192 bytes, encoded as a real
    // PNG for the download.
    auto const image = core::image::from_pixels(std::vector<std::uint8_t>(8 * 8 * 3, 200), 8, 8, 3).value();
    m_cloud.control_raw(infra::http::HttpMethod::Put, "/__control/files/done.png",
        core::image_save::encode_for_path(image, "done.png").value(), "application/octet-stream");
    json const artifacts = {{"artifacts", {{{"url", "{origin}/files/done.png"}}}}};
    // Built over the same repositories and token store as the actions, so the pass sees the rows
    // the orders below write.
    cloud_sync::SyncServices const services {state().config(), state().product_manager(), state().task_service(),
        state().task_token_store(), state().settings_repository(),
        infra::db::LibraryReconciliationRepository(state().settings_repository().database())};

    struct Case {
        bool scene;
        std::vector<std::string> statuses;
        json output;
        json extra;
        std::string status;
        std::optional<std::string> error;
        std::string image_file;
    };
    // A failed task hands its provider message to the item, while a canceled one also ends as
    // failed, with a fixed text. The successful "Anna" comes first because later orders of that
    // name get a numbered base name and would not be saved as Anna.png.
    Case const cases[] = {
        {false, {"queued", "success"}, artifacts, json::object(), "success", std::nullopt, "模特库/Anna.png"},
        {true, {"queued", "success"}, artifacts, json::object(), "success", std::nullopt, "场景库/Beach.png"},
        {false, {"queued", "failed"}, nullptr, {{"errorMessage", "provider refused"}}, "failed", "provider refused", ""},
        {false, {"queued", "canceled"}, nullptr, json::object(), "failed", "任务已取消", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.statuses.back());
        json plan = c.extra;
        plan["statuses"] = c.statuses;
        plan["output"] = c.output;
        // Replaced in each round before the order is placed, so the task submitted below meets the
        // plan of its own case.
        m_cloud.control(infra::http::HttpMethod::Put, "/__control/tasks/plans", {{"*", plan}});
        auto const created = c.scene ? actions().create_item(ImageLibrary::Scenes, {{"scene_name", "Beach"}, {"model_key", "m"}}, token)
                                     : actions().create_item(ImageLibrary::Models, model_form("Anna"), token);
        ASSERT_TRUE(created.has_value()) << error_of(created);
        auto const task = state().task_service().get_task(created->task.id).value().value();
        auto const executor = executor::CloudExecutor(state().config(), state().product_manager(), state().task_token_store());
        ASSERT_TRUE(executor.execute(state().task_service(), task).has_value());
        // One submission and one pass have to be enough to bring the item from Generating to its
        // final state.
        ASSERT_TRUE(cloud_sync::sync_cloud_tasks(services).has_value());

        auto const& repository = c.scene ? state().scene_library_repository() : state().model_library_repository();
        auto const finished = repository.get_by_id(created->item.id).value().value();
        EXPECT_EQ(to_string(finished.status), c.status);
        EXPECT_EQ(finished.error_message, c.error);
        EXPECT_EQ(finished.image_path, c.image_file.empty() ? "" : (m_workspace / c.image_file).string());
        if (!c.image_file.empty()) {
            EXPECT_TRUE(fs::is_regular_file(m_workspace / c.image_file));
        }
    }
}

} // namespace
} // namespace velmora::core::library
