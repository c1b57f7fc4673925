/*
 * Runs the asset library commands end to end: a call goes by name and JSON body through the
 * dispatcher into the real registry, and the effects are checked in the answer and on disk. SetUp
 * must store the workspace root first, because imported files are expected below it. One test then
 * follows a single item from import through listing to deletion, using the id from the first
 * answer in the later calls.
 */
#include "api/asset_library.h"

#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::asset_library {
namespace {

namespace fs = std::filesystem;
using velmora::testing::AppFixture;
using velmora::testing::call_command;
using velmora::testing::write_file;

// The commands through the dispatcher.
class AssetLibraryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_workspace);
        ASSERT_TRUE(m_app.state().settings_repository().set_string_setting("workspace.root", m_workspace.string()).has_value());
    }

    CommandAnswer call(std::string_view name, nlohmann::json const& body = nlohmann::json::object())
    {
        return call_command(m_dispatcher, name, body.dump());
    }

    AppFixture m_app;
    // Initialised from m_app, so it must stay declared after it; m_dispatcher below has the same
    // dependency.
    fs::path m_workspace = m_app.folder() / "workspace";
    Dispatcher m_dispatcher {
        m_app.state(), std::make_shared<CommandExecutors>(2, 4), build_command_registry(std::make_shared<infra::RecordingLauncher>())};
};

TEST_F(AssetLibraryCommands, import_list_and_delete_through_the_dispatcher)
{
    auto const photo = m_app.folder() / "sources/photo.png";
    write_file(photo, "asset bytes");
    auto const created = call("create_asset_library_item",
        {{"payload", {{"accessToken", ""}, {"name", "Beach"}, {"sourcePath", photo.string()}, {"dateFolder", "20240102"}}}});
    ASSERT_TRUE(created.has_value()) << created.error();
    std::vector<std::string> keys;
    // The JSON type here keeps insertion order, so comparing the vector pins the order of the keys
    // as well as their names.
    for (auto const& [key, value] : created->items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "id", "name", "mediaType", "filePath", "promptStatus", "reusePrompt", "promptError", "createdAt", "updatedAt"}));
    EXPECT_EQ(created->at("name"), "Beach");
    EXPECT_EQ(created->at("promptStatus"), "pending");
    auto const file = created->at("filePath").get<std::string>();
    // The path is built from the date folder and the source's own file name; the display name
    // "Beach" plays no part in it.
    EXPECT_EQ(file, (m_workspace / "素材库/20240102/photo.png").string());

    // Without a token the stored item's prompt has failed.
    auto const listed = call("list_asset_library_items");
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->at(0).at("id"), created->at("id"));
    EXPECT_EQ(listed->at(0).at("promptError"), core::library::kNotSignedIn);

    EXPECT_EQ(call("delete_asset_library_item", {{"payload", {{"id", created->at("id")}, {"removeFile", true}}}}), CommandAnswer(nullptr));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(call("list_asset_library_items"), CommandAnswer(nlohmann::ordered_json::array()));
    // The item is already gone, so a repeated delete is an error and not a silent success. Leaving
    // out removeFile is accepted.
    EXPECT_EQ(call("delete_asset_library_item", {{"payload", {{"id", created->at("id")}}}}).error(), core::library::kAssetNotFoundKey);
}

} // namespace
} // namespace velmora::api::asset_library
