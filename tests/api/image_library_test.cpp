#include "api/image_library.h"

#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/cloud_sync/sync_pass.h"
#include "core/execution/cloud_executor.h"
#include "core/image/image_save.h"
#include "core/image/raster.h"
#include "core/tasks/task_creation.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::image_library {
namespace {

namespace fs = std::filesystem;
using core::ImageLibraryItem;
using core::ImageLibraryStatus;
using nlohmann::json;
using velmora::testing::AppFixture;
using velmora::testing::CloudFake;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;

class ImageLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_workspace);
        ASSERT_TRUE(state().settings_repository().set_string_setting("workspace.root", m_workspace.string()).has_value());
        ASSERT_TRUE(state().product_manager().sync_catalog_from_cloud(std::nullopt).has_value());
    }

    app::AppState const& state() { return m_app.state(); }

    static json model_form(std::string const& name)
    {
        return {{"model_name", name}, {"model_gender", "female"}, {"model_skin_tone", "natural"}, {"model_age_stage", "young_adult"},
            {"model_race", "east_asian"}, {"model_key", "doubao-seedream-5.0-lite"}};
    }

    json create_model(std::string const& name)
    {
        auto created = create_model_library_item(state(), {model_form(name), " token-1 "});
        EXPECT_TRUE(created.has_value()) << error_of(created);
        return created.value_or(nlohmann::ordered_json::object());
    }

    fs::path picture(std::string const& name, std::string const& bytes = "scene bytes")
    {
        auto path = m_app.folder() / "pics" / name;
        write_file(path, bytes);
        return path;
    }

    std::size_t task_count() { return state().list_tasks_recent(100).value().size(); }

    CloudFake m_cloud;
    AppFixture m_app {m_cloud.api_base_url()};
    fs::path m_workspace = m_app.folder() / "workspace";
};

TEST_F(ImageLibrary, orders_get_unique_base_names_and_keep_the_token_in_the_task_alone)
{
    std::vector<std::string> bases;
    for (int index = 0; index < 3; ++index) {
        auto const created = create_model("Anna");
        auto const& model = created.at("model");
        EXPECT_EQ(model.at("id"), "model-" + created.at("task").at("id").get<std::string>());
        EXPECT_EQ(model.at("name"), "Anna");
        EXPECT_EQ(model.at("status"), "generating");
        EXPECT_EQ(model.at("formInput").at("output_dir"), (m_workspace / "模特库").string());
        EXPECT_FALSE(model.at("formInput").contains(core::kCloudAccessTokenKey));
        EXPECT_EQ(created.at("task").dump().find("token-1"), std::string::npos);
        bases.push_back(model.at("formInput").at("custom_base_name"));
    }
    EXPECT_EQ(bases, (std::vector<std::string> {"Anna", "Anna2", "Anna3"}));

    auto const listed = list_model_library_items(state()).value();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.dump().find("token-1"), std::string::npos);
    EXPECT_EQ(listed.dump().find(core::kCloudAccessTokenKey), std::string::npos);
    auto const task = state().task_service().get_task(listed[0].at("lastTaskId").get<std::string>()).value();
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->input.dump().find("token-1"), std::string::npos);
    EXPECT_EQ(state().task_token_store().get(task->id).value_or(std::nullopt), "token-1");
}

TEST_F(ImageLibrary, regenerating_counts_the_items_own_base_name)
{
    auto const first = create_model("Anna");
    auto const id = first.at("model").at("id").get<std::string>();
    auto form = model_form(" Anna ");
    form["custom_base_name"] = "Mine";
    form["output_dir"] = "/elsewhere";
    form[std::string(core::kCloudAccessTokenKey)] = "smuggled";
    auto const regenerated = regenerate_model_library_item(state(), {id, form, "token-2"});
    ASSERT_TRUE(regenerated.has_value()) << error_of(regenerated);
    auto const& model = regenerated->at("model");
    EXPECT_EQ(model.at("id"), id);
    EXPECT_EQ(model.at("createdAt"), first.at("model").at("createdAt"));
    EXPECT_EQ(model.at("formInput").at("custom_base_name"), "Anna2");
    EXPECT_EQ(model.at("formInput").at("output_dir"), (m_workspace / "模特库").string());
    EXPECT_FALSE(model.at("formInput").contains(core::kCloudAccessTokenKey));
    EXPECT_EQ(model.at("lastTaskId"), regenerated->at("task").at("id"));
    EXPECT_EQ(model.at("imagePath"), "");
}

TEST_F(ImageLibrary, refusals_create_no_task)
{
    struct Case {
        json form;
        std::string_view expected;
    };
    Case const cases[] = {
        {json::array({"Anna"}), kFormInputNotObject},
        {{{"model_name", "   "}}, kModelNameEmpty},
        {{{"model_name", 5}}, kModelNameEmpty},
        {json::object(), kModelNameEmpty},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(create_model_library_item(state(), {c.form, "t"})), c.expected) << c.form;
    EXPECT_EQ(error_of(create_scene_library_item(state(), {{{"scene_name", ""}}, "t"})), kSceneNameEmpty);
    EXPECT_EQ(error_of(regenerate_model_library_item(state(), {"model-none", model_form("A"), "t"})), kModelNotFound);
    EXPECT_EQ(error_of(regenerate_scene_library_item(state(), {"scene-none", {{"scene_name", "A"}}, "t"})), kSceneNotFound);

    auto const imported = import_scene_library_item(state(), {"Beach", picture("beach.png").string()});
    ASSERT_TRUE(imported.has_value()) << error_of(imported);
    EXPECT_EQ(error_of(regenerate_scene_library_item(state(), {imported->at("id"), {{"scene_name", "A"}, {"model_key", "m"}}, "t"})),
        kImportedSceneNoRegenerateKey);
    EXPECT_EQ(task_count(), 0u);
}

TEST_F(ImageLibrary, imports_a_scene_under_its_cleaned_name_without_overwriting_files)
{
    auto const photo = picture("photo.JPG", "new");
    fs::create_directories(m_workspace / "场景库");
    write_file(m_workspace / "场景库/Beach_ Sunset.jpg", "unrecorded");
    auto const imported = import_scene_library_item(state(), {"  Beach: Sunset.  ", photo.string()});
    ASSERT_TRUE(imported.has_value()) << error_of(imported);
    EXPECT_EQ(imported->at("name"), "Beach: Sunset.");
    EXPECT_EQ(imported->at("status"), "success");
    EXPECT_EQ(imported->at("imported"), true);
    EXPECT_TRUE(imported->at("id").get<std::string>().starts_with(kSceneImportIdPrefix));
    EXPECT_TRUE(imported->at("lastTaskId").get<std::string>().starts_with(kSceneImportTaskPrefix));
    EXPECT_EQ(imported->at("imagePath"), (m_workspace / "场景库/Beach_ Sunset2.jpg").string());
    EXPECT_EQ(imported->at("formInput"),
        json({{"scene_name", "Beach: Sunset."}, {"__sceneLibraryImported", true}, {"custom_base_name", "Beach_ Sunset2"}}));
    EXPECT_EQ(read_file(m_workspace / "场景库/Beach_ Sunset.jpg"), "unrecorded");
    EXPECT_EQ(read_file(m_workspace / "场景库/Beach_ Sunset2.jpg"), "new");
    EXPECT_TRUE(fs::exists(photo));

    auto const again = import_scene_library_item(state(), {"Beach: Sunset.", photo.string()});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->at("imagePath"), (m_workspace / "场景库/Beach_ Sunset3.jpg").string());

    struct Case {
        std::string name;
        fs::path file;
        std::string_view expected;
    };
    Case const cases[] = {
        {"  ", photo, kSceneNameEmptyKey},
        {"A", m_app.folder() / "pics/none.png", kSceneImageInvalidKey},
        {"A", m_app.folder() / "pics", kSceneImageInvalidKey},
        {"A", picture("noextension"), kSceneImageExtUnknownKey},
        {". .", photo, kSceneNameInvalidCharsKey},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(import_scene_library_item(state(), {c.name, c.file.string()})), c.expected) << c.name;
    auto const marks = import_scene_library_item(state(), {"??", photo.string()});
    ASSERT_TRUE(marks.has_value()) << error_of(marks);
    EXPECT_EQ(marks->at("imagePath"), (m_workspace / "场景库/__.jpg").string());
}

TEST_F(ImageLibrary, concurrent_scene_imports_of_one_name_give_separate_files)
{
    constexpr int kImports = 6;
    std::vector<std::string> paths(kImports);
    std::vector<std::thread> threads;
    for (int index = 0; index < kImports; ++index) {
        auto const file = picture(fmt::format("{}/s.png", index), std::to_string(index));
        threads.emplace_back([&, index, file] {
            auto imported = import_scene_library_item(state(), {"Same", file.string()});
            paths[index] = imported ? imported->at("imagePath").get<std::string>() : error_of(imported);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), std::size_t(kImports));
    for (int index = 0; index < kImports; ++index)
        EXPECT_EQ(read_file(paths[index]), std::to_string(index)) << paths[index];
}

TEST_F(ImageLibrary, deleting_removes_the_image_then_the_row)
{
    EXPECT_TRUE(delete_scene_library_item(state(), {"scene-none"}).has_value());
    auto const imported = import_scene_library_item(state(), {"Beach", picture("b.png").string()}).value();
    auto const path = imported.at("imagePath").get<std::string>();
    ASSERT_TRUE(delete_scene_library_item(state(), {imported.at("id")}).has_value());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(list_scene_library_items(state()).value().empty());

    auto const gone = import_scene_library_item(state(), {"Gone", picture("g.png").string()}).value();
    fs::remove(gone.at("imagePath").get<std::string>());
    ASSERT_TRUE(delete_scene_library_item(state(), {gone.at("id")}).has_value());
    EXPECT_TRUE(list_scene_library_items(state()).value().empty());
}

TEST_F(ImageLibrary, listing_fails_on_a_stored_unknown_status)
{
    auto const& repository = state().model_library_repository();
    ImageLibraryItem item {"model-x", "X", ImageLibraryStatus::Success, json::object(), "", "t", std::nullopt, 1, 1};
    ASSERT_TRUE(repository.insert(item).has_value());
    EXPECT_EQ(repository.find_by_last_task_id("t").value(), item);
    ASSERT_TRUE(repository.mark_failed("model-x", "t2", std::nullopt, 2).has_value());
    EXPECT_EQ(repository.get_by_id("model-x").value()->status, ImageLibraryStatus::Failed);
    auto database = infra::db::Database::open(m_app.folder() / ".local/app.db").value();
    auto const changed = database.with_connection([](infra::db::Connection& connection) -> core::AppResult<void> {
        TRY(connection.execute("UPDATE model_library SET status = 'done'"));
        return {};
    });
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(
        error_of(list_model_library_items(state())), "Conversion error from type Text at index: 2, unknown model library status: done");
}

// The whole road: an order's task is submitted by the cloud executor and
// finished by the sync pass, which completes the library item.
TEST_F(ImageLibrary, items_complete_fail_or_are_canceled_through_the_cloud_sync)
{
    auto const token = m_cloud.issue_access_token();
    auto const image = core::image::from_pixels(std::vector<std::uint8_t>(8 * 8 * 3, 200), 8, 8, 3).value();
    m_cloud.control_raw(infra::http::HttpMethod::Put, "/__control/files/done.png",
        core::image_save::encode_for_path(image, "done.png").value(), "application/octet-stream");
    json const artifacts = {{"artifacts", {{{"url", "{origin}/files/done.png"}}}}};
    core::cloud_sync::SyncServices const services {state().config(), state().product_manager(), state().task_service(),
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
        m_cloud.control(infra::http::HttpMethod::Put, "/__control/tasks/plans", {{"*", plan}});
        auto const created = c.scene ? create_scene_library_item(state(), {{{"scene_name", "Beach"}, {"model_key", "m"}}, token})
                                     : create_model_library_item(state(), {model_form("Anna"), token});
        ASSERT_TRUE(created.has_value()) << error_of(created);
        auto const& item = created->at(c.scene ? "scene" : "model");
        auto const task = state().task_service().get_task(created->at("task").at("id").get<std::string>()).value().value();
        auto const executor = core::executor::CloudExecutor(state().config(), state().product_manager(), state().task_token_store());
        ASSERT_TRUE(executor.execute(state().task_service(), task).has_value());
        ASSERT_TRUE(core::cloud_sync::sync_cloud_tasks(services).has_value());

        auto const& repository = c.scene ? state().scene_library_repository() : state().model_library_repository();
        auto const finished = repository.get_by_id(item.at("id").get<std::string>()).value().value();
        EXPECT_EQ(core::to_string(finished.status), c.status);
        EXPECT_EQ(finished.error_message, c.error);
        EXPECT_EQ(finished.image_path, c.image_file.empty() ? "" : (m_workspace / c.image_file).string());
        if (!c.image_file.empty()) {
            EXPECT_TRUE(fs::is_regular_file(m_workspace / c.image_file));
        }
    }
}

} // namespace
} // namespace velmora::api::image_library
