/*
 * Fixes the naming rules for a workspace's library folders and product base images across the
 * supported locales. Locale text maps to a known tag, a tag selects the folder and image names,
 * and the reverse checks accept names written under different locales, so files stay recognisable
 * after a language change. The tests compare strings and create no files.
 */
#include "core/base/workspace_library_dirs.h"

#include <gtest/gtest.h>

namespace wld = velmora::core::workspace_library_dirs;
using wld::LibraryKind;

TEST(WorkspaceLibraryDirs, normalizes_locale_texts)
{
    struct Case {
        std::optional<std::string_view> input;
        std::string_view expected;
    };
    // A tag such as FR matches regardless of case and ja-jp is corrected to ja-JP, but zh-TW must
    // be exact: ZH-TW falls back to zh-CN. Language names match by listed spelling, so English and
    // english work while ENGLISH falls back.
    Case const cases[] = {
        {std::nullopt, "zh-CN"},
        {" FR ", "fr"},
        {"En", "en"},
        {"\u3000es\u3000", "es"},
        {"PT", "pt"},
        {"zh-TW", "zh-TW"},
        {"ZH-TW", "zh-CN"},
        {"zh-tw", "zh-CN"},
        {"ja-jp", "ja-JP"},
        {"English", "en"},
        {"english", "en"},
        {"ENGLISH", "zh-CN"},
        {"Español", "es"},
        {"Português", "pt"},
        {"Français", "fr"},
        {"日本語", "ja-JP"},
        {"繁體中文", "zh-TW"},
        {"简体中文", "zh-CN"},
        {"", "zh-CN"},
        {"ja", "zh-CN"},
        {"de", "zh-CN"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(wld::normalize_app_locale(c.input), c.expected) << (c.input ? *c.input : "<none>");
}

TEST(WorkspaceLibraryDirs, folder_names_follow_the_locale_group)
{
    struct Case {
        std::string_view locale;
        std::string_view products, models, assets, scenes;
    };
    // The two Chinese locales have names of their own; ja-JP, es, pt and fr share the English
    // ones.
    Case const cases[] = {
        {"zh-CN", "商品库", "模特库", "素材库", "场景库"},
        {"zh-TW", "商品庫", "模特庫", "素材庫", "場景庫"},
        {"en", "Products", "Models", "Assets", "Scenes"},
        {"ja-JP", "Products", "Models", "Assets", "Scenes"},
        {"es", "Products", "Models", "Assets", "Scenes"},
        {"pt", "Products", "Models", "Assets", "Scenes"},
        {"fr", "Products", "Models", "Assets", "Scenes"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(wld::library_folder_name(LibraryKind::Products, c.locale), c.products);
        EXPECT_EQ(wld::library_folder_name(LibraryKind::Models, c.locale), c.models);
        EXPECT_EQ(wld::library_folder_name(LibraryKind::Assets, c.locale), c.assets);
        EXPECT_EQ(wld::library_folder_name(LibraryKind::Scenes, c.locale), c.scenes);
    }
    EXPECT_EQ(wld::library_folder_name(LibraryKind::Products, std::nullopt), "商品库");
}

TEST(WorkspaceLibraryDirs, base_image_file_names)
{
    // The extension loses surrounding blanks and leading dots but keeps its letter case, and one
    // dot is put back: ..jpeg gives BaseImage.jpeg.
    EXPECT_EQ(wld::product_base_image_file_name("zh-CN", ".png"), "基准图.png");
    EXPECT_EQ(wld::product_base_image_file_name("en", "JPG"), "BaseImage.JPG");
    EXPECT_EQ(wld::product_base_image_file_name("fr", "..jpeg"), "BaseImage.jpeg");
    EXPECT_EQ(wld::product_base_image_file_name("zh-TW", " webp "), "基準圖.webp");
    EXPECT_EQ(wld::product_base_image_backup_file_name("zh-CN", 1, "png"), "基准图1.png");
    // A blank extension counts as none, so no trailing dot is left after the number.
    EXPECT_EQ(wld::product_base_image_backup_file_name("en", 12, "  "), "BaseImage12");
    EXPECT_EQ(wld::product_base_image_backup_file_name("en", 3, std::nullopt), "BaseImage3");
}

TEST(WorkspaceLibraryDirs, recognises_base_image_names_of_any_locale)
{
    struct Case {
        std::string_view path;
        bool expected;
    };
    // A match needs the exact base name, then optional digits, then at most one extension. In
    // BaseImage.png.bak the part before the last dot is BaseImage.png, which is no base name.
    Case const cases[] = {
        {"/p/基準圖12.jpg", true},
        {"/p/BaseImage", true},
        {"/p/基准图.png", true},
        {"/p/基准图_1.png", false},
        {"/p/基准图1a.png", false},
        {"/p/BaseImage.png.bak", false},
        {"/p/baseimage.png", false},
        {"/p/", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(wld::is_product_base_image_file_name(std::string(c.path)), c.expected) << c.path;
}

TEST(WorkspaceLibraryDirs, path_key_uses_forward_slashes_without_trailing_ones)
{
    EXPECT_EQ(wld::normalize_path_key("C:\\data\\商品库\\"), "C:/data/商品库");
    // Dropping trailing slashes leaves nothing of the root path, so its key is empty.
    EXPECT_EQ(wld::normalize_path_key("/"), "");
    EXPECT_EQ(wld::normalize_path_key(std::string("/a/\xff")), "/a/\xEF\xBF\xBD");
}

TEST(WorkspaceLibraryDirs, tells_whether_a_path_lies_under_a_library)
{
    struct Case {
        LibraryKind kind;
        std::string_view candidate;
        bool expected;
    };
    // Products match under 商品库, Products or 产品库 without a locale being given. Folder names compare
    // whole, so 商品库2 is outside, and .. steps are resolved first: /ws/商品库/../x becomes /ws/x,
    // while a/../b.png stays inside.
    Case const cases[] = {
        {LibraryKind::Products, "/ws/商品库", true},
        {LibraryKind::Products, "/ws/Products/p1/img.png", true},
        {LibraryKind::Products, "/ws/产品库/old/", true},
        {LibraryKind::Products, "/ws/商品库2/x.png", false},
        {LibraryKind::Products, "/ws/Assets/x.png", false},
        {LibraryKind::Products, "/ws/商品库/../x", false},
        {LibraryKind::Products, "/ws/商品库/a/../b.png", true},
        {LibraryKind::Assets, "/ws/素材庫/2024-01-01/a.png", true},
        {LibraryKind::Models, "/ws/Models/m.png", true},
        {LibraryKind::Scenes, "/ws/Scenes/s.png", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(wld::is_path_under_library("/ws", c.kind, std::string(c.candidate)), c.expected) << c.candidate;
}
