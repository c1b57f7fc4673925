/*
 * Lists real temporary folders through shell::list_folder and checks the JSON it returns, or the
 * exact error text. The tests share one fixture, built by fill, and cover filtering, refused
 * paths, the home and root folders, and the entry limit. The last test goes through
 * answer_common_shell_call instead, so it also covers how the JSON argument is read and where the
 * home folder comes from.
 */
#include "shell/folder_listing.h"

#include <gtest/gtest.h>

#include "shell/shell_calls.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace velmora;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

namespace {

// A folder of pictures, a text, a hidden file and two sub-folders.
void fill(TempDir const& root)
{
    for (auto const* name : {"b.png", "a.JPG", "notes.txt", ".hidden.png", "noext"})
        velmora::testing::write_file(root / name, "x");
    std::filesystem::create_directories(root / "shots");
    std::filesystem::create_directories(root / "Albums");
}

shell::ListFolderRequest request(std::string path, std::vector<std::string> extensions = {}, bool folders_only = false)
{
    return {.path = std::move(path), .extensions = std::move(extensions), .folders_only = folders_only};
}

std::vector<std::string> names_of(nlohmann::ordered_json const& listing)
{
    std::vector<std::string> names;
    // Folders get a trailing slash, so a single list of names checks the order and the kind of
    // each entry together.
    for (auto const& entry : listing["entries"])
        names.push_back(entry["name"].get<std::string>() + (entry["folder"].get<bool>() ? "/" : ""));
    return names;
}

} // namespace

TEST(FolderListing, lists_folders_first_then_files_the_filter_admits)
{
    TempDir root;
    fill(root);
    // An empty filter and "*" admit all visible files, even "noext". Extensions match whatever
    // their case: "jpg" admits a.JPG and "PNG" admits b.png. Folders pass any filter, and
    // .hidden.png is expected in none of the lists.
    struct Case {
        std::vector<std::string> extensions;
        bool folders_only;
        std::vector<std::string> names;
    } const cases[] {
        {{}, false, {"Albums/", "shots/", "a.JPG", "b.png", "noext", "notes.txt"}},
        {{"*"}, false, {"Albums/", "shots/", "a.JPG", "b.png", "noext", "notes.txt"}},
        {{"png", "jpg"}, false, {"Albums/", "shots/", "a.JPG", "b.png"}},
        {{"PNG"}, false, {"Albums/", "shots/", "b.png"}},
        {{"png"}, true, {"Albums/", "shots/"}},
    };
    for (auto const& c : cases) {
        auto listing = shell::list_folder(request(root.path().string(), c.extensions, c.folders_only), "/");
        ASSERT_TRUE(listing) << listing.error().message;
        EXPECT_EQ(names_of(*listing), c.names) << ::testing::PrintToString(c.extensions);
        EXPECT_EQ((*listing)["path"], root.path().string());
        EXPECT_EQ((*listing)["parent"], root.path().parent_path().string());
        EXPECT_EQ((*listing)["truncated"], false);
        EXPECT_EQ((*listing)["entries"][0]["path"], (root / "Albums").string());
    }
}

TEST(FolderListing, refuses_paths_that_are_not_absolute_folders)
{
    TempDir root;
    fill(root);
    // The NUL case passes its length, 9, because a plain literal would end at "/tmp" and name a
    // valid folder. "~/x" is refused as relative, not expanded, and a regular file gets the same
    // error as a missing path.
    struct Case {
        std::string path;
        std::string error;
    } const cases[] {
        {"relative/dir", "the path is not absolute: relative/dir"},
        {"~/x", "the path is not absolute: ~/x"},
        {std::string("/tmp\0/etc", 9), "the path holds a NUL byte"},
        {(root / "b.png").string(), "no such folder: " + (root / "b.png").string()},
        {(root / "gone").string(), "no such folder: " + (root / "gone").string()},
    };
    for (auto const& c : cases) {
        auto listing = shell::list_folder(request(c.path), "/");
        ASSERT_FALSE(listing) << c.path;
        EXPECT_EQ(listing.error().message, c.error);
    }
}

TEST(FolderListing, an_empty_path_opens_home_and_the_root_has_no_parent)
{
    TempDir root;
    fill(root);
    // The second argument stands for the home folder here; an empty path opens it instead of being
    // refused as relative.
    auto home = shell::list_folder(request(""), root.path());
    ASSERT_TRUE(home);
    EXPECT_EQ((*home)["path"], root.path().string());
    EXPECT_EQ((*home)["home"], root.path().string());
    auto top = shell::list_folder(request("/"), root.path());
    ASSERT_TRUE(top);
    // The parent of "/" is JSON null, not "/" again, so a caller can tell that there is nothing
    // above.
    EXPECT_TRUE((*top)["parent"].is_null());
}

TEST(FolderListing, stops_at_the_entry_limit_and_says_so)
{
    TempDir root;
    fill(root);
    // The fixture has six visible entries, so a limit of 3 cuts the list and must set the flag
    // that stays false in the unfiltered listing above.
    auto listing = shell::list_folder(request(root.path().string()), "/", 3);
    ASSERT_TRUE(listing);
    EXPECT_EQ((*listing)["entries"].size(), 3u);
    EXPECT_EQ((*listing)["truncated"], true);
}

TEST(FolderListing, is_a_shell_call_of_every_host_reading_its_argument_strictly)
{
    TempDir root;
    fill(root);
    ScopedEnv env;
    // The call below passes a null path and no home folder, so HOME has to point at the fixture
    // for its entries to show up.
    env.set("HOME", root.path().string());
    shell::ShellServices const services;
    auto answer = shell::answer_common_shell_call(services, shell::kShellCallListFolder, R"({"path":null,"extensions":["png"]})");
    // The answer has two layers: the outer one may be empty, and the inner one holds either a
    // listing or an error text. Both are tested before the listing is read.
    ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error() : "");
    EXPECT_EQ(names_of(**answer), (std::vector<std::string> {"Albums/", "shots/", "b.png"}));
    // Both values are the same, yet the repeated key alone is enough for a refusal; a lenient
    // parser would keep one of them and go on.
    auto refused = shell::answer_common_shell_call(services, shell::kShellCallListFolder, R"({"path":"/","path":"/"})");
    ASSERT_TRUE(refused && !*refused);
    EXPECT_NE(refused->error().find("duplicate field"), std::string::npos) << refused->error();
}
