/*
 * Checks the two commands that turn paths into file entries: one judges a list of paths it is
 * given, the other walks a folder and finds the files itself. Each test writes real files into a
 * tree below the fixture's folder, sends a JSON payload through the application and compares the
 * paths, sizes or times that come back. The expected lists are in byte order of the path, not in
 * the order of the request.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "api/task_files.h"
#include "support/task_app_fixture.h"

using namespace velmora;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class TaskFilesTest : public ::testing::Test {
protected:
    velmora::testing::TaskAppFixture m_app;
    // Built from m_app, so it must stay declared below it: members are initialised in the order of
    // their declaration.
    fs::path m_tree = m_app.folder() / "tree";

    std::string file(std::string const& relative, std::size_t size = 4)
    {
        velmora::testing::write_file(m_tree / relative, std::string(size, 'x'));
        return (m_tree / relative).string();
    }

    std::vector<std::string> paths_of(json const& entries)
    {
        std::vector<std::string> out;
        for (auto const& entry : entries)
            out.push_back(entry["path"]);
        return out;
    }
};

} // namespace

TEST_F(TaskFilesTest, validate_filters_by_kind_extension_and_size)
{
    auto const a = file("a.png"), upper = file("B.JPG"), webp = file("c.webp"), gif = file("d.gif"), gz = file("archive.tar.gz");
    auto const hidden = file(".png"), dotted = file("name."), big = file("big.png", 1025), exact = file("exact.png", 1024);
    fs::create_symlink(a, m_tree / "link.png");
    auto const link = (m_tree / "link.png").string();
    // Case, blanks and leading dots do not count: " .Jpg " admits B.JPG and "..webp" admits
    // c.webp. The empty entry must not admit files without an extension, so .png and name. are
    // missing from the answer.
    json const extensions = json::array({"PNG", " .Jpg ", "..webp", "", "gz"});

    auto entries = m_app.call("validate_task_files",
        {{"payload",
            {{"paths",
                 json::array({gif, webp, a, upper, a, hidden, dotted, gz, big, exact, link, m_tree.string(),
                     (m_tree / "missing.png").string(), ""})},
                {"fileExt", extensions}, {"maxFileSize", 1024}}}});
    // a.png was passed twice and comes back once. The limit is inclusive: 1024 bytes stay, 1025
    // go. A link to a file is accepted here, unlike in the scan.
    EXPECT_EQ(paths_of(entries), (std::vector<std::string> {upper, a, gz, webp, exact, link}));
    EXPECT_EQ(entries[0]["sizeBytes"], 4);

    // A list of nothing but blanks filters nothing, so even files without an extension pass.
    auto any
        = m_app.call("validate_task_files", {{"payload", {{"paths", json::array({hidden, dotted})}, {"fileExt", json::array({" "})}}}});
    EXPECT_EQ(paths_of(any), (std::vector<std::string> {hidden, dotted}));
    auto none = m_app.call("validate_task_files", {{"payload", {{"paths", json::array({a})}, {"maxFileSize", -1}}}});
    EXPECT_TRUE(none.empty());
    // operator/ drops its left side when the right one is absolute, so the second path is /a.png
    // at the root and is left out as missing. The other two name one file in two spellings;
    // duplicates are found by text, hence two entries.
    auto doubled = m_app.call(
        "validate_task_files", {{"payload", {{"paths", json::array({a, (m_tree / "/a.png").string(), m_tree.string() + "//a.png"})}}}});
    EXPECT_EQ(doubled.size(), 2u);
}

TEST_F(TaskFilesTest, an_entry_carries_the_file_modification_time_in_milliseconds)
{
    auto const picture = file("stamped.png");
    auto const stamp = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(1'700'000'123'456));
    fs::last_write_time(picture, std::chrono::file_clock::from_sys(stamp));

    auto entries = m_app.call("validate_task_files", {{"payload", {{"paths", json::array({picture})}}}});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["modifiedAtMs"], 1'700'000'123'456);
    auto scanned = m_app.call("scan_task_files_in_directory", {{"payload", {{"directoryPath", m_tree.string()}}}});
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0]["modifiedAtMs"], 1'700'000'123'456);
}

TEST_F(TaskFilesTest, scan_walks_the_tree_without_following_links)
{
    auto const top = file("z.png"), nested = file("sub/deeper/y.PNG"), hidden = file(".hidden/x.png");
    file("sub/notes.txt");
    fs::create_symlink(top, m_tree / "link.png");
    fs::create_directory_symlink(m_tree / "sub", m_tree / "sublink");

    auto entries = m_app.call("scan_task_files_in_directory",
        {{"payload", {{"directoryPath", m_tree.string()}, {"fileExt", json::array({"png"})}, {"maxFileSize", nullptr}}}});
    // Had the directory link been followed, y.PNG would appear a second time below sublink. Hidden
    // folders are walked, and a null size limit means none.
    EXPECT_EQ(paths_of(entries), (std::vector<std::string> {hidden, nested, top}));

    EXPECT_EQ(m_app.call_error("scan_task_files_in_directory", {{"payload", {{"directoryPath", top}}}}), "所选路径不是文件夹");
    EXPECT_EQ(m_app.call_error("scan_task_files_in_directory", {{"payload", {{"directoryPath", ""}}}}), "所选路径不是文件夹");
}

TEST_F(TaskFilesTest, scan_fails_as_a_whole_on_an_unreadable_folder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    file("ok.png");
    file("locked/inner.png");
    fs::permissions(m_tree / "locked", fs::perms::none);
    auto error = m_app.call_error("scan_task_files_in_directory", {{"payload", {{"directoryPath", m_tree.string()}}}});
    // Restored before the check, so that the tree can be entered and removed again.
    fs::permissions(m_tree / "locked", fs::perms::owner_all);
    EXPECT_EQ(error, "Permission denied");
}
