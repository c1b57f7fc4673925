/*
 * Tests the product library and workspace snapshot commands by sending them through a dispatcher
 * to a real application state. The base fixture creates a workspace folder and stores its path as
 * a setting, and the derived one adds the dispatcher and a helper that takes JSON bodies. One test
 * follows a product from creation to deletion; the others cover snapshots, which are plain text
 * kept under a product id, with a lock for each id and a size limit.
 */
#include "api/product_library.h"

#include <chrono>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "core/cloud_sync/workspace_reconcile.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::product_library {
namespace {

namespace fs = std::filesystem;
using velmora::testing::AppFixture;
using velmora::testing::call_command;
using velmora::testing::write_file;

class ProductLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the folder before the setting names it, so workspace.root points to an existing
        // directory when a test begins.
        fs::create_directories(m_workspace);
        set_setting("workspace.root", m_workspace.string());
    }

    app::AppState const& state() { return m_app.state(); }

    void set_setting(std::string_view key, std::string_view value)
    {
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(state().settings_repository().set_string_setting(key, value).has_value());
    }

    // Writes a file outside the workspace and returns its path. The default bytes are no real
    // image, and creating a product from them still succeeds.
    fs::path picture(std::string const& name, std::string const& bytes = "picture bytes")
    {
        auto path = m_app.folder() / "pics" / name;
        write_file(path, bytes);
        return path;
    }

    AppFixture m_app;
    // Built from m_app's folder, so it has to be declared after m_app.
    fs::path m_workspace = m_app.folder() / "workspace";
};

// The commands through the dispatcher, with object and field-array payloads.
class ProductLibraryCommands : public ProductLibrary {
protected:
    CommandAnswer call(std::string_view name, nlohmann::json const& body = nlohmann::json::object())
    {
        return call_command(m_dispatcher, name, body.dump());
    }

    // Built with the fixture object, which is before SetUp runs. The workspace setting is
    // therefore stored after the dispatcher exists and must be seen by later commands.
    Dispatcher m_dispatcher {
        m_app.state(), std::make_shared<CommandExecutors>(2, 4), build_command_registry(std::make_shared<infra::RecordingLauncher>())};
};

TEST_F(ProductLibraryCommands, create_list_get_and_change_through_the_dispatcher)
{
    EXPECT_EQ(call("list_library_products"), CommandAnswer(nlohmann::ordered_json::array()));
    auto const image = picture("mug.png");
    auto created
        = call("create_product_with_base_image", {{"payload", {{"name", "Mug"}, {"sellingPoints", ""}, {"imagePath", image.string()}}}});
    ASSERT_TRUE(created.has_value()) << created.error();
    auto const id = created->at("id").get<std::string>();
    // Collects the keys in reply order, so the check covers their sequence as well as their names.
    std::vector<std::string> keys;
    for (auto const& [key, value] : created->items())
        keys.push_back(key);
    EXPECT_EQ(
        keys, (std::vector<std::string> {"id", "name", "sellingPoints", "baseImagePath", "productDirPath", "createdAt", "updatedAt"}));

    EXPECT_EQ(call("get_library_product", {{"payload", nlohmann::json::array({id})}}), CommandAnswer(*created));
    // The id is compared as given, without trimming: one leading space finds nothing, and the
    // answer is null and not an error.
    EXPECT_EQ(call("get_library_product", {{"payload", {{"id", " " + id}}}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("list_library_products"), CommandAnswer(nlohmann::ordered_json::array({*created})));

    auto renamed = call("rename_library_product", {{"payload", nlohmann::json::array({id, "Cup"})}});
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    EXPECT_EQ(renamed->at("name"), "Cup");
    // The list kept for a quiet store is made again after each write.
    EXPECT_EQ(call("list_library_products").value().at(0).at("name"), "Cup");
    // The second picture lies in the product's own folder, and its path is then chosen as the new
    // base image.
    write_file(fs::path(created->at("productDirPath").get<std::string>()) / "b.png", "b");
    auto changed = call("set_library_product_base_image",
        {{"payload", nlohmann::json::array({id, (fs::path(created->at("productDirPath").get<std::string>()) / "b.png").string()})}});
    ASSERT_TRUE(changed.has_value()) << changed.error();
    // No snapshot has been saved for this product yet, so the reply carries null beside the
    // changed product.
    EXPECT_EQ(changed->at("snapshotJson"), nullptr);
    EXPECT_EQ(changed->at("product"), call("get_library_product", {{"payload", {{"id", id}}}}).value());
    // A stored snapshot is answered as its text.
    ASSERT_EQ(call("save_product_workspace_snapshot", {{"payload", {{"productId", id}, {"snapshotJson", R"({"items":[]})"}}}}),
        CommandAnswer(nullptr));
    // Selects the picture that is already the base image. This succeeds and returns the stored
    // snapshot unaltered, as a string and not as nested JSON.
    auto const unchanged = call(
        "set_library_product_base_image", {{"payload", {{"id", id}, {"selectedImagePath", changed->at("product").at("baseImagePath")}}}});
    ASSERT_TRUE(unchanged.has_value()) << unchanged.error();
    EXPECT_EQ(unchanged->at("snapshotJson"), R"({"items":[]})");
    EXPECT_EQ(call("delete_library_product", {{"payload", {{"id", id}}}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("list_library_products"), CommandAnswer(nlohmann::ordered_json::array()));
    // The product is gone by now, so a second delete is an error, also when the removal of its
    // folder is asked for.
    EXPECT_EQ(call("delete_library_product", {{"payload", {{"id", id}, {"removeProductDir", true}}}}).error(),
        core::library::kProductNotFoundKey);
    // An array payload has to fill each position. Two values for three fields are refused by
    // length, before any field is looked at.
    EXPECT_EQ(call("create_product_with_base_image", {{"payload", nlohmann::json::array({"Mug", ""})}}).error(),
        "invalid args `payload` for command `create_product_with_base_image`: invalid length 2, expected struct "
        "CreateProductWithBaseImagePayload with 3 elements");
}

TEST_F(ProductLibraryCommands, workspace_snapshots_are_stored_as_opaque_text)
{
    // An unknown id and an empty id both answer null.
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "prod-none"}}}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", ""}}}}), CommandAnswer(nullptr));
    // The text is never required to be JSON: a broken document, an empty string and a valid one
    // come back as they went in. The empty string stays a string, which sets it apart from the
    // null of a missing snapshot. No product called "any id" was created, so a snapshot needs
    // none.
    for (std::string const text : {"not json {", "", R"({"items":[{"assetPath":"a"}]})"}) {
        EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", {{"productId", "any id"}, {"snapshotJson", text}}}}),
            CommandAnswer(nullptr));
        EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", nlohmann::json::array({"any id"})}}), CommandAnswer(text));
    }
    // A later save replaces the earlier text under the same id.
    EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", nlohmann::json::array({"any id", "last"})}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "any id"}}}}), CommandAnswer("last"));
    EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", nlohmann::json::array({"any id"})}}).error(),
        "invalid args `payload` for command `save_product_workspace_snapshot`: invalid length 1, expected struct "
        "SaveWorkspaceSnapshotPayload with 2 elements");
}

TEST_F(ProductLibraryCommands, a_snapshot_save_waits_while_a_cloud_result_patches_the_same_snapshot)
{
    // Takes the lock that belongs to this product id, standing in for a cloud result that is at
    // work on the snapshot.
    auto const lock = core::cloud_sync::workspace_snapshot_lock("prod-busy");
    std::unique_lock held(*lock);
    // Runs on a thread of its own because the call blocks until the lock is free. Use only EXPECT
    // until the unlock: an early return would destroy the future before the lock holder, and its
    // destructor would wait for a save that cannot finish.
    auto save = std::async(std::launch::async, [&] {
        return call("save_product_workspace_snapshot", {{"payload", {{"productId", "prod-busy"}, {"snapshotJson", "saved"}}}});
    });
    // After 200 ms the save must still be waiting. A slow machine only makes that more likely, so
    // the check does not fail by chance.
    EXPECT_EQ(save.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Saving for another id returns while the first lock is held, which shows that the lock is not
    // shared by all products.
    EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", {{"productId", "prod-other"}, {"snapshotJson", "x"}}}}),
        CommandAnswer(nullptr));
    held.unlock();
    EXPECT_EQ(save.get(), CommandAnswer(nullptr));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "prod-busy"}}}}), CommandAnswer("saved"));
}

TEST_F(ProductLibraryCommands, a_snapshot_save_over_the_size_limit_is_refused_and_keeps_the_stored_one)
{
    auto save = [&](std::string text) {
        return call("save_product_workspace_snapshot", {{"payload", {{"productId", "any id"}, {"snapshotJson", std::move(text)}}}});
    };
    auto const limit = core::library::kMaxWorkspaceSnapshotBytes;
    // The limit itself is allowed and one byte more is refused, with both sizes in the error. The
    // two texts use different letters, so the last check can tell that the refused one did not
    // replace the first.
    ASSERT_EQ(save(std::string(limit, 'a')), CommandAnswer(nullptr));
    EXPECT_EQ(save(std::string(limit + 1, 'b')),
        CommandAnswer(std::unexpected(fmt::format(fmt::runtime(core::library::kWorkspaceSnapshotTooLarge), limit + 1, limit))));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "any id"}}}}), CommandAnswer(std::string(limit, 'a')));
}

} // namespace
} // namespace velmora::api::product_library
