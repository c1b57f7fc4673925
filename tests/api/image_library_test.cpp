/*
 * Tests the model and scene libraries on two levels. The first fixture works directly on the
 * repository and the database file to see how a bad stored row is reported. The second adds a
 * dispatcher and follows items through create, regenerate, import, list and delete, reusing the id
 * from the first answer. Creating a model or a scene answers the item together with its task,
 * while importing a scene answers the item alone.
 */
#include "api/image_library.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "support/image_library_app.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::image_library {
namespace {

using core::ImageLibraryItem;
using core::ImageLibraryStatus;
using nlohmann::json;
using velmora::testing::call_command;
using velmora::testing::error_of;
using velmora::testing::write_file;

class ImageLibrary : public velmora::testing::ImageLibraryApp { };

TEST_F(ImageLibrary, listing_fails_on_a_stored_unknown_status)
{
    auto const& repository = state().model_library_repository();
    ImageLibraryItem item {"model-x", "X", ImageLibraryStatus::Success, json::object(), "", "t", std::nullopt, 1, 1};
    ASSERT_TRUE(repository.insert(item).has_value());
    EXPECT_EQ(repository.find_by_last_task_id("t").value(), item);
    // The id passed is not the stored "t", yet the row changes to failed, as the next read shows.
    ASSERT_TRUE(repository.mark_failed("model-x", "t2", std::nullopt, 2).has_value());
    EXPECT_EQ(repository.get_by_id("model-x").value()->status, ImageLibraryStatus::Failed);
    auto database = infra::db::Database::open(m_app.folder() / ".local/app.db").value();
    auto const changed = database.with_connection([](infra::db::Connection& connection) -> core::AppResult<void> {
        // Written as raw SQL through a separately opened database, because the status enum has no
        // value for "done".
        TRY(connection.execute("UPDATE model_library SET status = 'done'"));
        return {};
    });
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(
        error_of(list_model_library_items(state())), "Conversion error from type Text at index: 2, unknown model library status: done");
}

// The commands through the dispatcher.
class ImageLibraryCommands : public ImageLibrary {
protected:
    CommandAnswer call(std::string_view name, nlohmann::json const& body = nlohmann::json::object())
    {
        return call_command(m_dispatcher, name, body.dump());
    }

    Dispatcher m_dispatcher {
        m_app.state(), std::make_shared<CommandExecutors>(2, 4), build_command_registry(std::make_shared<infra::RecordingLauncher>())};
};

TEST_F(ImageLibraryCommands, answers_name_the_item_by_its_library_and_keep_the_token_out)
{
    json const form = {{"model_name", "Anna"}, {"model_gender", "female"}, {"model_skin_tone", "natural"},
        {"model_age_stage", "young_adult"}, {"model_race", "east_asian"}, {"model_key", "doubao-seedream-5.0-lite"}};
    auto const created = call("create_model_library_item", {{"payload", {{"formInput", form}, {"accessToken", " token-1 "}}}});
    ASSERT_TRUE(created.has_value()) << created.error();
    std::vector<std::string> keys;
    for (auto const& [key, value] : created->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> {"model", "task"}));
    auto const id = created->at("model").at("id").get<std::string>();
    // The item's id is derived from the id of its first task by putting "model-" in front.
    EXPECT_EQ(id, "model-" + created->at("task").at("id").get<std::string>());
    EXPECT_EQ(created->at("model").at("status"), "generating");
    // The token was sent with blanks around it. Searching for the bare text finds it whether or
    // not it was trimmed.
    EXPECT_EQ(created->dump().find("token-1"), std::string::npos);
    EXPECT_EQ(call("list_model_library_items"), CommandAnswer(nlohmann::ordered_json::array({created->at("model")})));

    auto const regenerated
        = call("regenerate_model_library_item", {{"payload", {{"id", id}, {"formInput", form}, {"accessToken", "token-2"}}}});
    ASSERT_TRUE(regenerated.has_value()) << regenerated.error();
    // Regenerating keeps the item's id and moves lastTaskId on to the new task, so the id no
    // longer tells which task is current.
    EXPECT_EQ(regenerated->at("model").at("id"), id);
    EXPECT_EQ(regenerated->at("model").at("lastTaskId"), regenerated->at("task").at("id"));
    EXPECT_EQ(call("delete_model_library_item", {{"payload", {{"id", id}}}}), CommandAnswer(nullptr));

    auto const ordered = call("create_scene_library_item",
        {{"payload", {{"formInput", {{"scene_name", "Beach"}, {"model_key", "m"}}}, {"accessToken", "token-1"}}}});
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    EXPECT_EQ(ordered->at("scene").at("imported"), false);
    EXPECT_TRUE(ordered->contains("task"));

    auto const picture = m_app.folder() / "pics/beach.png";
    write_file(picture, "scene bytes");
    auto const imported = call("import_scene_library_item", {{"payload", {{"sceneName", "Dune"}, {"sourceImagePath", picture.string()}}}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ(imported->at("imported"), true);
    // The stored file is named after the scene, "Dune", and not after the source beach.png.
    EXPECT_EQ(imported->at("imagePath"), (m_workspace / "场景库/Dune.png").string());
    auto const scenes = call("list_scene_library_items");
    ASSERT_TRUE(scenes.has_value()) << scenes.error();
    // The ordered scene and the imported one share a single list; the imported flag tells them
    // apart.
    EXPECT_EQ(scenes->size(), 2u);
    EXPECT_NE(std::find(scenes->begin(), scenes->end(), *imported), scenes->end());
}

} // namespace
} // namespace velmora::api::image_library
