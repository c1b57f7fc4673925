/*
 * Covers creating, renaming and deleting products and changing their base image, checking the
 * files in the workspace together with the database rows. ProductLibrary puts the repositories
 * over the one database of its base fixture; BaseImageChange adds a product that is ready to
 * change, and ProductDeletion adds rows with freely chosen folders. Tests steer the actions by
 * writing the workspace root and locale settings between calls. Products are mostly read back from
 * the database, so a change that was reported but not stored is noticed.
 */
#include "core/library/product_library_actions.h"

#include <regex>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/library/library_fixture.h"
#include "core/library/workspace_library_root.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::library {
namespace {

namespace fs = std::filesystem;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;

class ProductLibrary : public velmora::testing::LibraryFixture {
protected:
    // Built anew over the same repositories for each call, so a setting changed between two calls
    // reaches the second one.
    ProductLibraryActions actions() const { return {m_products, m_tags, m_snapshots, m_settings}; }

    fs::path picture(std::string const& name, std::string const& bytes = "picture bytes") const { return source_file(name, bytes); }

    // Returns the row as read back, not what the action handed over. After a refused creation it
    // looks up the id of an empty product, which adds a second failure but lets the test go on.
    LibraryProduct create(std::string const& name, fs::path const& image, std::string const& selling_points = "")
    {
        auto created = actions().create_product_with_base_image({name, selling_points, image.string()});
        EXPECT_TRUE(created.has_value()) << error_of(created);
        return stored(created.value_or(LibraryProduct {}).id);
    }

    LibraryProduct stored(std::string const& id)
    {
        auto product = m_products.get_by_id(id);
        EXPECT_TRUE(product.has_value() && product->has_value()) << id;
        // Unwraps two layers: a database error first becomes a missing row, and a missing row then
        // becomes an empty product.
        return product.value_or(std::nullopt).value_or(LibraryProduct {});
    }

    std::size_t product_count() { return m_products.list_all().value().size(); }

    // Lists direct entries only, folders included. Iterating throws when the folder does not
    // exist, so a check that it is empty also shows that it is there.
    std::vector<std::string> entries(fs::path const& folder)
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted, and by bytes: "BaseImage.png"
        // comes before "a.jpg", ASCII names before Chinese ones, and "基准图.png" before "基准图1.png"
        // because "." sorts below "1". Expected lists have to be written in this order.
        std::ranges::sort(names);
        return names;
    }

    // The database belongs to the base class, so it is built before these repositories and
    // destroyed after them.
    infra::db::ProductLibraryRepository m_products {m_database};
    infra::db::LibraryTagRepository m_tags {m_database, infra::db::kProductTags};
    infra::db::ProductWorkspaceSnapshotRepository m_snapshots {m_database};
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
    // A blank name gets a placeholder. For " a/b:c? " the stored name is only trimmed, while in
    // the folder name "/", ":" and "?" each become "_", giving "a_b_c_". The long name is stored
    // whole and cut to 80 characters only for the folder. The base image keeps the picture's
    // extension as written, even "JPG", and a picture without one gets ".png".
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
        // Creation keeps the blanks around selling points, whereas update_selling_points trims
        // them.
        EXPECT_EQ(product.selling_points, " glossy ");
        EXPECT_TRUE(product.id.starts_with("prod-"));
        EXPECT_EQ(product.created_at, product.updated_at);
        fs::path const folder(product.product_dir_path);
        EXPECT_EQ(folder.parent_path(), m_workspace / "商品库");
        // The suffix has the form of a version 4 UUID. Its length is fixed and the whole name must
        // match, so the greedy first group captures exactly the stem, even one that itself ends in
        // "_" such as "a_b_c_".
        std::regex const pattern("(.*)_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        std::smatch match;
        auto const folder_name = folder.filename().string();
        ASSERT_TRUE(std::regex_match(folder_name, match, pattern)) << folder_name;
        EXPECT_EQ(match[1].str(), c.stem);
        EXPECT_EQ(product.base_image_path, (folder / c.base_image).string());
        EXPECT_EQ(read_file(product.base_image_path), "bytes of " + c.picture);
        // The base image must be the only entry, so a temporary file left over from the copy would
        // fail here.
        EXPECT_EQ(entries(folder), std::vector<std::string> {c.base_image});
        EXPECT_TRUE(fs::exists(source)) << "the picture is copied, not moved";
    }
}

TEST_F(ProductLibrary, create_refuses_a_base_image_that_is_not_a_regular_file)
{
    auto const pipe = m_folder / "pipe.png";
    // Opening a pipe for reading normally waits for a writer. A copy that opened the source before
    // looking at its type would hang here and not return an error.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(m_folder / "folder.png");
    for (auto const& source : {pipe, m_folder / "folder.png"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(error_of(actions().create_product_with_base_image({"Mug", "", source.string()})), "复制基准图失败: Invalid argument");
        EXPECT_TRUE(entries(m_workspace / "商品库").empty());
        EXPECT_EQ(product_count(), 0u);
    }
}

TEST_F(ProductLibrary, failed_create_leaves_neither_folder_nor_row)
{
    auto const missing = actions().create_product_with_base_image({"Mug", "", (m_folder / "nowhere.png").string()});
    EXPECT_EQ(error_of(missing), "复制基准图失败: No such file or directory");
    // The library folder itself is there, since listing it would throw otherwise, but the failed
    // product has left nothing in it.
    EXPECT_TRUE(entries(m_workspace / "商品库").empty());
    EXPECT_EQ(product_count(), 0u);

    write_file(m_folder / "file-root", "x");
    // A workspace root that names a file is reported as invalid, while the blank one further down
    // counts as not configured.
    set_setting("workspace.root", (m_folder / "file-root").string());
    EXPECT_EQ(error_of(actions().create_product_with_base_image({"Mug", "", picture("a.png").string()})), kWorkspaceInvalid);

    set_setting("workspace.root", "  ");
    EXPECT_EQ(error_of(actions().create_product_with_base_image({"Mug", "", picture("a.png").string()})), kWorkspaceNotConfigured);
    EXPECT_EQ(product_count(), 0u);
    // Both attempts wrote the same source, so one name is expected, and the failed creations have
    // neither moved nor removed it.
    EXPECT_EQ(entries(m_folder / "sources"), std::vector<std::string> {"a.png"});
}

TEST_F(ProductLibrary, library_folder_and_base_image_follow_the_locale)
{
    struct Case {
        std::string locale;
        std::string folder;
        std::string base_image;
    };
    std::vector<LibraryProduct> products;
    // Japanese gets the English names, while the two Chinese locales each have their own spelling
    // of the folder and the base image.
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
    // Read again only after all the locale changes, so a switch that renamed or rewrote earlier
    // products would show.
    for (auto const& product : products)
        EXPECT_EQ(stored(product.id), product) << "older products keep their paths";
}

// Renaming changes the row alone: the folder keeps the name it was created with, so stored paths
// stay valid. A blank name is refused, but blank selling points are accepted and clear the text.
TEST_F(ProductLibrary, rename_and_selling_points_store_trimmed_text)
{
    auto const product = create("Mug", picture("mug.png"), "old");
    auto renamed = actions().rename_product(product.id, "  新名字  ");
    ASSERT_TRUE(renamed.has_value()) << error_of(renamed);
    EXPECT_EQ(renamed->name, "新名字");
    EXPECT_EQ(stored(product.id).name, "新名字");
    EXPECT_EQ(stored(product.id).product_dir_path, product.product_dir_path);
    EXPECT_TRUE(fs::is_directory(product.product_dir_path));
    EXPECT_EQ(error_of(actions().rename_product(product.id, "   ")), kProductNameEmpty);
    EXPECT_EQ(error_of(actions().rename_product("prod-0", "x")), kProductNotFound);

    auto updated = actions().update_selling_points(product.id, "   ");
    ASSERT_TRUE(updated.has_value()) << error_of(updated);
    EXPECT_EQ(updated->selling_points, "");
    EXPECT_EQ(*updated, stored(product.id));
    EXPECT_EQ(error_of(actions().update_selling_points("prod-0", "x")), kProductNotFound);
}

// A product folder holding 基准图.png (the base image) and a picture a.jpg.
class BaseImageChange : public ProductLibrary {
protected:
    // Also called by hand inside a test loop. Each call creates another product whose folder ends
    // in a new UUID, so files from an earlier pass cannot get in the way.
    void SetUp() override
    {
        m_product = create("Mug", picture("mug.png", "base"));
        m_folder_path = m_product.product_dir_path;
        write_file(m_folder_path / "a.jpg", "a");
    }

    void save_snapshot(std::string const& text) { ASSERT_TRUE(m_snapshots.upsert(m_product.id, text, 1).has_value()); }
    std::optional<std::string> snapshot() { return m_snapshots.get(m_product.id).value(); }

    // The blanks around the path have to be trimmed by the action, or no file would be found under
    // it.
    AppResult<BaseImageResult> select(fs::path const& path) { return actions().set_base_image(m_product.id, "  " + path.string() + " "); }

    LibraryProduct m_product;
    fs::path m_folder_path;
};

// Two moves take place: the old base 基准图.png steps aside as 基准图1.png, and a.jpg becomes 基准图.jpg,
// keeping its own extension. The snapshot then has to follow both files, or its items would point
// at names that no longer exist or now hold another picture.
TEST_F(BaseImageChange, moves_the_old_base_aside_and_rewrites_the_snapshot)
{
    auto const base = (m_folder_path / "基准图.png").string();
    auto const a = (m_folder_path / "a.jpg").string();
    // Four kinds of item: the selected picture, the old base with a blank before its path, a
    // picture from elsewhere, and a value that is no object. The first two get the new path and
    // name and lose their cropDataUrl or coverDataUrl, while other fields such as x stay. The last
    // two must come through unchanged.
    save_snapshot(nlohmann::json({{"zoomScale", 1},
                                     {"items",
                                         {{{"assetPath", a}, {"assetName", "a.jpg"}, {"cropDataUrl", "data:x"}, {"x", 5}},
                                             {{"assetPath", " " + base}, {"coverDataUrl", "data:y"}},
                                             {{"assetPath", "/elsewhere/b.png"}, {"cropDataUrl", "kept"}}, 7}}})
                      .dump());

    auto const result = select(a);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(entries(m_folder_path), (std::vector<std::string> {"基准图.jpg", "基准图1.png"}));
    EXPECT_EQ(read_file(m_folder_path / "基准图.jpg"), "a");
    EXPECT_EQ(read_file(m_folder_path / "基准图1.png"), "base");
    auto const product = stored(m_product.id);
    EXPECT_EQ(product.base_image_path, (m_folder_path / "基准图.jpg").string());
    EXPECT_EQ(result->product, product);

    // The comparison is made on text. That works because nlohmann::json keeps object keys sorted,
    // so equal content gives equal dumps whatever order the keys are written in here.
    auto const expected = nlohmann::json(
        {{"zoomScale", 1},
            {"items",
                {{{"assetPath", (m_folder_path / "基准图.jpg").string()}, {"assetName", "基准图.jpg"}, {"x", 5}},
                    {{"assetPath", (m_folder_path / "基准图1.png").string()}, {"assetName", "基准图1.png"}},
                    {{"assetPath", "/elsewhere/b.png"}, {"cropDataUrl", "kept"}},
                    7}}}).dump();
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(result->snapshot_json, expected);
}

TEST_F(BaseImageChange, backups_take_the_next_free_number_and_occupants_of_the_target_move_aside)
{
    struct Case {
        std::vector<std::string> present;
        std::string selected;
        std::vector<std::string> after;
    };
    // In the first case 基准图1.png is taken, so the old base becomes 基准图2.png. In the second,
    // 基准图.jpg already occupies the target name and moves to 基准图1.jpg, while the old base moves to
    // 基准图1.png. Both can have number 1 because a name counts as taken only together with its
    // extension.
    for (auto const& c : std::vector<Case> {
             {{"基准图1.png"}, "a.jpg", {"基准图.jpg", "基准图1.png", "基准图2.png"}},
             {{"基准图.jpg", "b.jpg"}, "b.jpg", {"a.jpg", "基准图.jpg", "基准图1.jpg", "基准图1.png"}},
         }) {
        // Starts each case from a new product, since the case before has already moved the files
        // of its own.
        SetUp();
        for (auto const& name : c.present)
            write_file(m_folder_path / name, name);
        auto const result = select(m_folder_path / c.selected);
        ASSERT_TRUE(result.has_value()) << error_of(result);
        EXPECT_EQ(entries(m_folder_path), c.after);
        // Extra files hold their own name as content, while a.jpg holds "a" from SetUp, so the
        // bytes tell which picture became the base.
        EXPECT_EQ(
            read_file(m_folder_path / fs::path(stored(m_product.id).base_image_path).filename()), c.selected == "a.jpg" ? "a" : "b.jpg");
        // No snapshot was saved for this product, and the change must not create one.
        EXPECT_EQ(result->snapshot_json, std::nullopt);
    }
    // The occupant of the target name kept its bytes under its backup name.
    EXPECT_EQ(read_file(m_folder_path / "基准图1.jpg"), "基准图.jpg");
}

// Selecting the current base, a numbered backup or another locale's base name succeeds without
// moving a file. The stored product and snapshot are handed back as they are, so a caller cannot
// take success to mean that the base image changed.
TEST_F(BaseImageChange, current_base_backups_and_other_locales_base_names_change_nothing)
{
    save_snapshot(R"({"items":[]})");
    write_file(m_folder_path / "基准图2.png", "backup");
    write_file(m_folder_path / "BaseImage.png", "english");
    // One product serves all three names, because no pass may leave anything changed for the next.
    for (auto const& name : {"基准图.png", "基准图2.png", "BaseImage.png"}) {
        SCOPED_TRACE(name);
        auto const result = select(m_folder_path / name);
        ASSERT_TRUE(result.has_value()) << error_of(result);
        EXPECT_EQ(result->product, m_product);
        EXPECT_EQ(result->snapshot_json, R"({"items":[]})");
        EXPECT_EQ(stored(m_product.id), m_product);
        EXPECT_EQ(entries(m_folder_path), (std::vector<std::string> {"BaseImage.png", "a.jpg", "基准图.png", "基准图2.png"}));
    }
}

TEST_F(BaseImageChange, refuses_pictures_outside_the_folder_and_other_files)
{
    write_file(m_folder_path / "sub/c.png", "c");
    write_file(m_folder_path / "notes.txt", "n");
    struct Case {
        std::string id;
        std::string path;
        std::string_view error;
    };
    // Only direct children of the product folder qualify. A picture in a subfolder is refused, and
    // so is "sub/../a.jpg", although it leads back to a picture that would be accepted by its
    // plain path.
    for (auto const& c : std::vector<Case> {
             {m_product.id, (m_folder_path / "sub/c.png").string(), kImageOutsideProductDir},
             {m_product.id, picture("out.png").string(), kImageOutsideProductDir},
             {m_product.id, (m_folder_path / "sub/../a.jpg").string(), kImageOutsideProductDir},
             {m_product.id, (m_folder_path / "notes.txt").string(), kNotAnImage},
             {m_product.id, (m_folder_path / "gone.png").string(), kSelectedImageMissing},
             {m_product.id, "   ", kSelectBaseImage},
             {"prod-0", (m_folder_path / "a.jpg").string(), kProductNotFound},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(error_of(actions().set_base_image(c.id, c.path)), c.error);
    }
    // "." components and doubled separators still name the folder itself.
    auto const dotted = (m_folder_path / "." / "a.jpg").string();
    // That this succeeds also shows that the refused calls left a.jpg in its place.
    EXPECT_TRUE(actions().set_base_image(m_product.id, dotted).has_value());
    EXPECT_EQ(stored(m_product.id).base_image_path, (m_folder_path / "基准图.jpg").string());
}

TEST_F(BaseImageChange, a_snapshot_naming_no_moved_file_is_left_as_stored)
{
    // The keys stand as "b" before "a" on purpose of the check: parsing and dumping the text again
    // would sort them, so equality shows that the stored text was not rewritten.
    auto const text = R"({"items":[{"assetPath":"/other.png","b":1,"a":2}]})";
    save_snapshot(text);
    auto const result = select(m_folder_path / "a.jpg");
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ(result->snapshot_json, text);
    EXPECT_EQ(snapshot(), text);
}

TEST_F(BaseImageChange, a_missing_product_folder_is_refused)
{
    fs::remove_all(m_folder_path);
    // The picture went with the folder, yet the error names the folder, which is therefore
    // examined before the picture.
    EXPECT_EQ(error_of(select(m_folder_path / "a.jpg")), kProductDirInvalid);
}

TEST(BaseImageBackupPath, skips_every_occupied_name_including_dangling_links)
{
    velmora::testing::TempDir folder;
    write_file(folder / "基准图1.png", "");
    // A link to nothing looks absent to a check that follows links, but its name is in use. Number
    // 2 therefore has to be skipped as well, which leaves 3.
    fs::create_symlink(folder / "nowhere", folder / "基准图2.png");
    EXPECT_EQ(resolve_next_base_backup_path(folder.path(), "/x/基准图.png", "zh-CN"), folder / "基准图3.png");
    // The extension is taken from the given base path, and without one the name ends after the
    // number. The stem comes from the locale, not from "noext".
    EXPECT_EQ(resolve_next_base_backup_path(folder.path(), "/x/noext", "en"), folder / "BaseImage1");
}

class ProductDeletion : public ProductLibrary {
protected:
    AppResult<void> remove(std::string const& id, RemoveProductDir with_folder = RemoveProductDir::Yes)
    {
        return actions().delete_product(id, with_folder);
    }

    // A row whose folder is `folder`, as an older build or a hand edit left it.
    std::string insert_with_folder(fs::path const& folder)
    {
        // The counter keeps the ids of one test apart. Nothing is created on disk, so the folder
        // may be missing, empty or anywhere.
        LibraryProduct product {"prod-" + std::to_string(++m_next_id), "P", "", "", folder.string(), 1, 1};
        EXPECT_TRUE(m_products.insert(product).has_value());
        return product.id;
    }

    int m_next_id = 0;
};

TEST_F(ProductDeletion, removes_row_snapshot_and_tags_and_on_request_the_folder)
{
    auto const kept = create("Kept", picture("k.png"));
    auto const removed = create("Gone", picture("g.png"));
    auto const tag = m_tags.create("red").value();
    // Both products get a snapshot and a tag, so leftovers would show whether or not the folder is
    // deleted along with the row.
    for (auto const& product : {kept, removed}) {
        ASSERT_TRUE(m_snapshots.upsert(product.id, "{}", 1).has_value());
        ASSERT_TRUE(m_tags.set_subject_tags(product.id, {tag.id}).has_value());
    }

    ASSERT_TRUE(remove(kept.id, RemoveProductDir::No).has_value());
    EXPECT_TRUE(fs::is_directory(kept.product_dir_path));
    // The folder was created under the Chinese library name. Changing the locale before the
    // deletion shows that it is still recognised as a product folder.
    set_setting("app.locale", "en");
    ASSERT_TRUE(remove(removed.id).has_value());
    EXPECT_FALSE(fs::exists(removed.product_dir_path));

    EXPECT_EQ(product_count(), 0u);
    EXPECT_TRUE(m_tags.list_assignments().value().empty());
    EXPECT_EQ(m_snapshots.get(removed.id).value(), std::nullopt);
    // Unlike deleting an image library item, deleting a product whose row is gone is an error.
    EXPECT_EQ(error_of(remove(kept.id)), kProductNotFoundKey);
}

TEST_F(ProductDeletion, a_folder_of_another_locale_is_removed)
{
    // No locale is set here, and new products would go to 商品库. The name "Old_1" also lacks the
    // UUID that creation appends, so deletion may not insist on it.
    fs::create_directories(m_workspace / "Products/Old_1");
    ASSERT_TRUE(remove(insert_with_folder(m_workspace / "Products/Old_1")).has_value());
    EXPECT_FALSE(fs::exists(m_workspace / "Products/Old_1"));
    EXPECT_TRUE(fs::is_directory(m_workspace / "Products"));
}

TEST_F(ProductDeletion, guards_keep_everything_outside_a_product_folder)
{
    auto const outside = m_folder / "outside";
    write_file(outside / "precious.txt", "keep");
    fs::create_directories(m_workspace / "商品库/x");
    // Two links lead out of the workspace: one lies inside the library folder, the other stands
    // beside it and is used as the parent of a product folder. Removing through either would
    // destroy files that belong to no product.
    fs::create_symlink(outside, m_workspace / "商品库/linked");
    fs::create_directories(m_workspace / "Products");
    fs::create_directory_symlink(outside, m_workspace / "产品库");
    write_file(m_workspace / "other/y/file", "keep");
    struct Case {
        fs::path folder;
        std::string_view error;
    };
    // The library roots are told apart from other refusals, even with a trailing separator.
    // "商品库/x/../.." begins inside the library but leads to the workspace itself, and
    // "商品库/../other/y" leads to a neighbouring folder, so the beginning of the path alone must not
    // decide.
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
        // Gives the path through the linked folder a real directory to reach, so the refusal is
        // not merely that of a missing folder.
        fs::create_directories(outside / "sub");
        // The error concerns the folder only. The row is deleted all the same, so a caller must
        // not read it as a sign that nothing has changed.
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
    // A folder that is already gone, or an empty path, leaves nothing to remove and counts as
    // success.
    EXPECT_TRUE(remove(insert_with_folder(m_workspace / "商品库/gone")).has_value());
    EXPECT_TRUE(remove(insert_with_folder("")).has_value());
    fs::create_directories(m_workspace / "商品库/here");
    // Without a workspace root there is no library folder to compare with, so an existing folder
    // is kept and the deletion reports the missing setting.
    set_setting("workspace.root", "");
    EXPECT_EQ(error_of(remove(insert_with_folder(m_workspace / "商品库/here"))), kWorkspaceNotConfiguredKey);
    EXPECT_TRUE(fs::is_directory(m_workspace / "商品库/here"));
}

} // namespace
} // namespace velmora::core::library
