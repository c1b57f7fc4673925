#include "api/product_library.h"

#include <chrono>
#include <future>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "api/paths.h"
#include "api/workspace_library_root.h"
#include "core/cloud_sync/workspace_reconcile.h"
#include "support/app_fixture.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::product_library {
namespace {

namespace fs = std::filesystem;
using velmora::testing::AppFixture;
using velmora::testing::call_command;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;

class ProductLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_workspace);
        set_setting("workspace.root", m_workspace.string());
    }

    app::AppState const& state() { return m_app.state(); }

    void set_setting(std::string_view key, std::string_view value)
    {
        ASSERT_TRUE(state().settings_repository().set_string_setting(key, value).has_value());
    }

    fs::path picture(std::string const& name, std::string const& bytes = "picture bytes")
    {
        auto path = m_app.folder() / "pics" / name;
        write_file(path, bytes);
        return path;
    }

    core::LibraryProduct create(std::string const& name, fs::path const& image, std::string const& selling_points = "")
    {
        auto created = create_product_with_base_image(state(), {name, selling_points, image.string()});
        EXPECT_TRUE(created.has_value()) << error_of(created);
        return stored(created.value_or(nlohmann::ordered_json::object()).value("id", ""));
    }

    core::LibraryProduct stored(std::string const& id)
    {
        auto product = state().product_library_repository().get_by_id(id);
        EXPECT_TRUE(product.has_value() && product->has_value()) << id;
        return product.value_or(std::nullopt).value_or(core::LibraryProduct {});
    }

    std::size_t product_count() { return state().product_library_repository().list_all().value().size(); }

    std::vector<std::string> entries(fs::path const& folder)
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    AppFixture m_app;
    fs::path m_workspace = m_app.folder() / "workspace";
};

TEST_F(ProductLibrary, create_names_the_folder_and_base_image_from_name_and_picture)
{
    // Two bytes a character: the cut counts characters, not bytes.
    std::string hundred_chars;
    for (int i = 0; i < 100; ++i)
        hundred_chars += "é";
    std::string first_eighty;
    for (int i = 0; i < 80; ++i)
        first_eighty += "é";
    struct Case {
        std::string name;
        std::string picture;
        std::string stored_name;
        std::string stem;
        std::string base_image;
    };
    for (auto const& c : std::vector<Case> {
             {"  ", "shoe.JPG", "未命名商品", "未命名商品", "基准图.JPG"},
             {" a/b:c? ", "shoe.webp", "a/b:c?", "a_b_c_", "基准图.webp"},
             {hundred_chars, "shoe.png", hundred_chars, first_eighty, "基准图.png"},
             {"Mug", "noextension", "Mug", "Mug", "基准图.png"},
         }) {
        SCOPED_TRACE(c.picture);
        auto const source = picture(c.picture, "bytes of " + c.picture);
        auto const product = create(c.name, source, " glossy ");
        EXPECT_EQ(product.name, c.stored_name);
        EXPECT_EQ(product.selling_points, " glossy ");
        EXPECT_TRUE(product.id.starts_with("prod-"));
        EXPECT_EQ(product.created_at, product.updated_at);
        fs::path const folder(product.product_dir_path);
        EXPECT_EQ(folder.parent_path(), m_workspace / "商品库");
        std::regex const pattern("(.*)_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        std::smatch match;
        auto const folder_name = folder.filename().string();
        ASSERT_TRUE(std::regex_match(folder_name, match, pattern)) << folder_name;
        EXPECT_EQ(match[1].str(), c.stem);
        EXPECT_EQ(product.base_image_path, (folder / c.base_image).string());
        EXPECT_EQ(read_file(product.base_image_path), "bytes of " + c.picture);
        EXPECT_EQ(entries(folder), std::vector<std::string> {c.base_image});
        EXPECT_TRUE(fs::exists(source)) << "the picture is copied, not moved";
    }
}

TEST_F(ProductLibrary, failed_create_leaves_neither_folder_nor_row)
{
    auto const missing = create_product_with_base_image(state(), {"Mug", "", (m_app.folder() / "nowhere.png").string()});
    EXPECT_EQ(error_of(missing), "复制基准图失败: No such file or directory");
    EXPECT_TRUE(entries(m_workspace / "商品库").empty());
    EXPECT_EQ(product_count(), 0u);

    write_file(m_app.folder() / "file-root", "x");
    set_setting("workspace.root", (m_app.folder() / "file-root").string());
    EXPECT_EQ(error_of(create_product_with_base_image(state(), {"Mug", "", picture("a.png").string()})), paths::kWorkspaceInvalid);

    set_setting("workspace.root", "  ");
    EXPECT_EQ(error_of(create_product_with_base_image(state(), {"Mug", "", picture("a.png").string()})), paths::kWorkspaceNotConfigured);
    EXPECT_EQ(product_count(), 0u);
    EXPECT_EQ(entries(m_app.folder() / "pics"), std::vector<std::string> {"a.png"});
}

TEST_F(ProductLibrary, library_folder_and_base_image_follow_the_locale)
{
    struct Case {
        std::string locale;
        std::string folder;
        std::string base_image;
    };
    std::vector<core::LibraryProduct> products;
    for (auto const& c : std::vector<Case> {
             {"en", "Products", "BaseImage.png"},
             {"ja-JP", "Products", "BaseImage.png"},
             {"zh-TW", "商品庫", "基準圖.png"},
             {"zh-CN", "商品库", "基准图.png"},
         }) {
        SCOPED_TRACE(c.locale);
        set_setting("app.locale", c.locale);
        auto const product = create("Lamp", picture("lamp.png"));
        EXPECT_EQ(fs::path(product.product_dir_path).parent_path(), m_workspace / c.folder);
        EXPECT_EQ(fs::path(product.base_image_path).filename(), c.base_image);
        products.push_back(product);
    }
    for (auto const& product : products)
        EXPECT_EQ(stored(product.id), product) << "older products keep their paths";
}

TEST_F(ProductLibrary, rename_and_selling_points_store_trimmed_text)
{
    auto const product = create("Mug", picture("mug.png"), "old");
    auto renamed = rename_library_product(state(), {product.id, "  新名字  "});
    ASSERT_TRUE(renamed.has_value()) << error_of(renamed);
    EXPECT_EQ(renamed->at("name"), "新名字");
    EXPECT_EQ(stored(product.id).name, "新名字");
    EXPECT_EQ(stored(product.id).product_dir_path, product.product_dir_path);
    EXPECT_TRUE(fs::is_directory(product.product_dir_path));
    EXPECT_EQ(error_of(rename_library_product(state(), {product.id, "   "})), kProductNameEmpty);
    EXPECT_EQ(error_of(rename_library_product(state(), {"prod-0", "x"})), kProductNotFound);

    auto updated = update_library_product_selling_points(state(), {product.id, "   "});
    ASSERT_TRUE(updated.has_value()) << error_of(updated);
    EXPECT_EQ(updated->at("sellingPoints"), "");
    EXPECT_EQ(*updated, stored(product.id).to_json());
    EXPECT_EQ(error_of(update_library_product_selling_points(state(), {"prod-0", "x"})), kProductNotFound);
}

// A product folder holding 基准图.png (the base image) and a picture a.jpg.
class BaseImageChange : public ProductLibrary {
protected:
    void SetUp() override
    {
        ProductLibrary::SetUp();
        m_product = create("Mug", picture("mug.png", "base"));
        m_folder = m_product.product_dir_path;
        write_file(m_folder / "a.jpg", "a");
    }

    void save_snapshot(std::string const& text)
    {
        ASSERT_TRUE(state().workspace_snapshot_repository().upsert(m_product.id, text, 1).has_value());
    }
    std::optional<std::string> snapshot() { return state().workspace_snapshot_repository().get(m_product.id).value(); }

    core::AppResult<nlohmann::ordered_json> select(fs::path const& path)
    {
        return set_library_product_base_image(state(), {m_product.id, "  " + path.string() + " "});
    }

    core::LibraryProduct m_product;
    fs::path m_folder;
};

TEST_F(BaseImageChange, moves_the_old_base_aside_and_rewrites_the_snapshot)
{
    auto const base = (m_folder / "基准图.png").string();
    auto const a = (m_folder / "a.jpg").string();
    save_snapshot(nlohmann::json({{"zoomScale", 1},
                                     {"items",
                                         {{{"assetPath", a}, {"assetName", "a.jpg"}, {"cropDataUrl", "data:x"}, {"x", 5}},
                                             {{"assetPath", " " + base}, {"coverDataUrl", "data:y"}},
                                             {{"assetPath", "/elsewhere/b.png"}, {"cropDataUrl", "kept"}}, 7}}})
                      .dump());

    auto const result = select(a);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(entries(m_folder), (std::vector<std::string> {"基准图.jpg", "基准图1.png"}));
    EXPECT_EQ(read_file(m_folder / "基准图.jpg"), "a");
    EXPECT_EQ(read_file(m_folder / "基准图1.png"), "base");
    auto const product = stored(m_product.id);
    EXPECT_EQ(product.base_image_path, (m_folder / "基准图.jpg").string());
    EXPECT_EQ(result->at("product"), product.to_json());

    auto const expected = nlohmann::json(
        {{"zoomScale", 1},
            {"items",
                {{{"assetPath", (m_folder / "基准图.jpg").string()}, {"assetName", "基准图.jpg"}, {"x", 5}},
                    {{"assetPath", (m_folder / "基准图1.png").string()}, {"assetName", "基准图1.png"}},
                    {{"assetPath", "/elsewhere/b.png"}, {"cropDataUrl", "kept"}},
                    7}}}).dump();
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(result->at("snapshotJson"), expected);
}

TEST_F(BaseImageChange, backups_take_the_next_free_number_and_occupants_of_the_target_move_aside)
{
    struct Case {
        std::vector<std::string> present;
        std::string selected;
        std::vector<std::string> after;
    };
    for (auto const& c : std::vector<Case> {
             {{"基准图1.png"}, "a.jpg", {"基准图.jpg", "基准图1.png", "基准图2.png"}},
             {{"基准图.jpg", "b.jpg"}, "b.jpg", {"a.jpg", "基准图.jpg", "基准图1.jpg", "基准图1.png"}},
         }) {
        SetUp();
        for (auto const& name : c.present)
            write_file(m_folder / name, name);
        auto const result = select(m_folder / c.selected);
        ASSERT_TRUE(result.has_value()) << error_of(result);
        EXPECT_EQ(entries(m_folder), c.after);
        EXPECT_EQ(read_file(m_folder / fs::path(stored(m_product.id).base_image_path).filename()), c.selected == "a.jpg" ? "a" : "b.jpg");
        EXPECT_EQ(result->at("snapshotJson"), nullptr);
    }
    // The occupant of the target name kept its bytes under its backup name.
    EXPECT_EQ(read_file(m_folder / "基准图1.jpg"), "基准图.jpg");
}

TEST_F(BaseImageChange, current_base_backups_and_other_locales_base_names_change_nothing)
{
    save_snapshot(R"({"items":[]})");
    write_file(m_folder / "基准图2.png", "backup");
    write_file(m_folder / "BaseImage.png", "english");
    for (auto const& name : {"基准图.png", "基准图2.png", "BaseImage.png"}) {
        SCOPED_TRACE(name);
        auto const result = select(m_folder / name);
        ASSERT_TRUE(result.has_value()) << error_of(result);
        EXPECT_EQ(result->at("product"), m_product.to_json());
        EXPECT_EQ(result->at("snapshotJson"), R"({"items":[]})");
        EXPECT_EQ(stored(m_product.id), m_product);
        EXPECT_EQ(entries(m_folder), (std::vector<std::string> {"BaseImage.png", "a.jpg", "基准图.png", "基准图2.png"}));
    }
}

TEST_F(BaseImageChange, refuses_pictures_outside_the_folder_and_other_files)
{
    write_file(m_folder / "sub/c.png", "c");
    write_file(m_folder / "notes.txt", "n");
    struct Case {
        std::string id;
        std::string path;
        std::string_view error;
    };
    for (auto const& c : std::vector<Case> {
             {m_product.id, (m_folder / "sub/c.png").string(), kImageOutsideProductDir},
             {m_product.id, picture("out.png").string(), kImageOutsideProductDir},
             {m_product.id, (m_folder / "sub/../a.jpg").string(), kImageOutsideProductDir},
             {m_product.id, (m_folder / "notes.txt").string(), kNotAnImage},
             {m_product.id, (m_folder / "gone.png").string(), kSelectedImageMissing},
             {m_product.id, "   ", kSelectBaseImage},
             {"prod-0", (m_folder / "a.jpg").string(), kProductNotFound},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(error_of(set_library_product_base_image(state(), {c.id, c.path})), c.error);
    }
    // "." components and doubled separators still name the folder itself.
    auto const dotted = (m_folder / "." / "a.jpg").string();
    EXPECT_TRUE(set_library_product_base_image(state(), {m_product.id, dotted}).has_value());
    EXPECT_EQ(stored(m_product.id).base_image_path, (m_folder / "基准图.jpg").string());
}

TEST_F(BaseImageChange, a_snapshot_naming_no_moved_file_is_left_as_stored)
{
    auto const text = R"({"items":[{"assetPath":"/other.png","b":1,"a":2}]})";
    save_snapshot(text);
    auto const result = select(m_folder / "a.jpg");
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->at("snapshotJson"), text);
    EXPECT_EQ(snapshot(), text);
}

TEST_F(BaseImageChange, a_missing_product_folder_is_refused)
{
    fs::remove_all(m_folder);
    EXPECT_EQ(error_of(select(m_folder / "a.jpg")), kProductDirInvalid);
}

TEST(BaseImageBackupPath, skips_every_occupied_name_including_dangling_links)
{
    velmora::testing::TempDir folder;
    write_file(folder / "基准图1.png", "");
    fs::create_symlink(folder / "nowhere", folder / "基准图2.png");
    EXPECT_EQ(resolve_next_base_backup_path(folder.path(), "/x/基准图.png", "zh-CN"), folder / "基准图3.png");
    EXPECT_EQ(resolve_next_base_backup_path(folder.path(), "/x/noext", "en"), folder / "BaseImage1");
}

class ProductDeletion : public ProductLibrary {
protected:
    core::AppResult<void> remove(std::string const& id, bool with_folder = true)
    {
        return delete_library_product(state(), {id, with_folder});
    }

    // A row whose folder is `folder`, as an older build or a hand edit left it.
    std::string insert_with_folder(fs::path const& folder)
    {
        core::LibraryProduct product {"prod-" + std::to_string(++m_next_id), "P", "", "", folder.string(), 1, 1};
        EXPECT_TRUE(state().product_library_repository().insert(product).has_value());
        return product.id;
    }

    int m_next_id = 0;
};

TEST_F(ProductDeletion, removes_row_snapshot_and_tags_and_on_request_the_folder)
{
    auto const kept = create("Kept", picture("k.png"));
    auto const removed = create("Gone", picture("g.png"));
    auto const tag = state().product_tag_repository().create("red").value();
    for (auto const& product : {kept, removed}) {
        ASSERT_TRUE(state().workspace_snapshot_repository().upsert(product.id, "{}", 1).has_value());
        ASSERT_TRUE(state().product_tag_repository().set_subject_tags(product.id, {tag.id}).has_value());
    }

    ASSERT_TRUE(remove(kept.id, false).has_value());
    EXPECT_TRUE(fs::is_directory(kept.product_dir_path));
    set_setting("app.locale", "en");
    ASSERT_TRUE(remove(removed.id).has_value());
    EXPECT_FALSE(fs::exists(removed.product_dir_path));

    EXPECT_EQ(product_count(), 0u);
    EXPECT_TRUE(state().product_tag_repository().list_assignments().value().empty());
    EXPECT_EQ(state().workspace_snapshot_repository().get(removed.id).value(), std::nullopt);
    EXPECT_EQ(error_of(remove(kept.id)), kProductNotFoundKey);
}

TEST_F(ProductDeletion, a_folder_of_another_locale_is_removed)
{
    fs::create_directories(m_workspace / "Products/Old_1");
    ASSERT_TRUE(remove(insert_with_folder(m_workspace / "Products/Old_1")).has_value());
    EXPECT_FALSE(fs::exists(m_workspace / "Products/Old_1"));
    EXPECT_TRUE(fs::is_directory(m_workspace / "Products"));
}

TEST_F(ProductDeletion, guards_keep_everything_outside_a_product_folder)
{
    auto const outside = m_app.folder() / "outside";
    write_file(outside / "precious.txt", "keep");
    fs::create_directories(m_workspace / "商品库/x");
    fs::create_symlink(outside, m_workspace / "商品库/linked");
    fs::create_directories(m_workspace / "Products");
    fs::create_directory_symlink(outside, m_workspace / "产品库");
    write_file(m_workspace / "other/y/file", "keep");
    struct Case {
        fs::path folder;
        std::string_view error;
    };
    for (auto const& c : std::vector<Case> {
             {m_workspace / "商品库", kCannotDeleteLibraryRootKey},
             {m_workspace / "Products/", kCannotDeleteLibraryRootKey},
             {m_workspace / "商品库/x/../..", kProductDirOutsideLibraryKey},
             {m_workspace / "商品库/../other/y", kProductDirOutsideLibraryKey},
             {m_workspace / "商品库/linked", kProductDirOutsideLibraryKey},
             {m_workspace / "产品库/sub", kProductDirOutsideLibraryKey},
             {m_workspace / "other/y", kProductDirOutsideLibraryKey},
         }) {
        SCOPED_TRACE(c.folder.string());
        fs::create_directories(outside / "sub");
        EXPECT_EQ(error_of(remove(insert_with_folder(c.folder))), c.error);
    }
    EXPECT_EQ(product_count(), 0u) << "the rows go even when their folders stay";
    EXPECT_EQ(read_file(outside / "precious.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(outside / "sub"));
    EXPECT_TRUE(fs::is_directory(m_workspace / "商品库/x"));
    EXPECT_EQ(read_file(m_workspace / "other/y/file"), "keep");
    EXPECT_TRUE(fs::is_directory(m_workspace / "Products"));
}

TEST_F(ProductDeletion, a_missing_folder_or_no_workspace_is_handled)
{
    EXPECT_TRUE(remove(insert_with_folder(m_workspace / "商品库/gone")).has_value());
    EXPECT_TRUE(remove(insert_with_folder("")).has_value());
    fs::create_directories(m_workspace / "商品库/here");
    set_setting("workspace.root", "");
    EXPECT_EQ(error_of(remove(insert_with_folder(m_workspace / "商品库/here"))), kWorkspaceNotConfiguredKey);
    EXPECT_TRUE(fs::is_directory(m_workspace / "商品库/here"));
}

// The commands through the dispatcher, with object and field-array payloads.
class ProductLibraryCommands : public ProductLibrary {
protected:
    CommandAnswer call(std::string_view name, nlohmann::json const& body = nlohmann::json::object())
    {
        return call_command(m_dispatcher, name, body.dump());
    }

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
    std::vector<std::string> keys;
    for (auto const& [key, value] : created->items())
        keys.push_back(key);
    EXPECT_EQ(
        keys, (std::vector<std::string> {"id", "name", "sellingPoints", "baseImagePath", "productDirPath", "createdAt", "updatedAt"}));

    EXPECT_EQ(call("get_library_product", {{"payload", nlohmann::json::array({id})}}), CommandAnswer(*created));
    EXPECT_EQ(call("get_library_product", {{"payload", {{"id", " " + id}}}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("list_library_products"), CommandAnswer(nlohmann::ordered_json::array({*created})));

    auto renamed = call("rename_library_product", {{"payload", nlohmann::json::array({id, "Cup"})}});
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    EXPECT_EQ(renamed->at("name"), "Cup");
    write_file(fs::path(created->at("productDirPath").get<std::string>()) / "b.png", "b");
    auto changed = call("set_library_product_base_image",
        {{"payload", nlohmann::json::array({id, (fs::path(created->at("productDirPath").get<std::string>()) / "b.png").string()})}});
    ASSERT_TRUE(changed.has_value()) << changed.error();
    EXPECT_EQ(changed->at("snapshotJson"), nullptr);
    EXPECT_EQ(call("delete_library_product", {{"payload", {{"id", id}}}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("delete_library_product", {{"payload", {{"id", id}, {"removeProductDir", true}}}}).error(), kProductNotFoundKey);
    EXPECT_EQ(call("create_product_with_base_image", {{"payload", nlohmann::json::array({"Mug", ""})}}).error(),
        "invalid args `payload` for command `create_product_with_base_image`: invalid length 2, expected struct "
        "CreateProductWithBaseImagePayload with 3 elements");
}

TEST_F(ProductLibraryCommands, workspace_snapshots_are_stored_as_opaque_text)
{
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "prod-none"}}}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", ""}}}}), CommandAnswer(nullptr));
    for (std::string const text : {"not json {", "", R"({"items":[{"assetPath":"a"}]})"}) {
        EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", {{"productId", "any id"}, {"snapshotJson", text}}}}),
            CommandAnswer(nullptr));
        EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", nlohmann::json::array({"any id"})}}), CommandAnswer(text));
    }
    EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", nlohmann::json::array({"any id", "last"})}}), CommandAnswer(nullptr));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "any id"}}}}), CommandAnswer("last"));
    EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", nlohmann::json::array({"any id"})}}).error(),
        "invalid args `payload` for command `save_product_workspace_snapshot`: invalid length 1, expected struct "
        "SaveWorkspaceSnapshotPayload with 2 elements");
}

TEST_F(ProductLibraryCommands, a_snapshot_save_waits_while_a_cloud_result_patches_the_same_snapshot)
{
    auto const lock = core::cloud_sync::workspace_snapshot_lock("prod-busy");
    std::unique_lock held(*lock);
    auto save = std::async(std::launch::async, [&] {
        return call("save_product_workspace_snapshot", {{"payload", {{"productId", "prod-busy"}, {"snapshotJson", "saved"}}}});
    });
    EXPECT_EQ(save.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(call("save_product_workspace_snapshot", {{"payload", {{"productId", "prod-other"}, {"snapshotJson", "x"}}}}),
        CommandAnswer(nullptr));
    held.unlock();
    EXPECT_EQ(save.get(), CommandAnswer(nullptr));
    EXPECT_EQ(call("get_product_workspace_snapshot", {{"payload", {{"productId", "prod-busy"}}}}), CommandAnswer("saved"));
}

} // namespace
} // namespace velmora::api::product_library
