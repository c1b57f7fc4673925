/*
 * Tests the file commands behind the API: opening and revealing paths, saving, removing and
 * numbering files, and allocating product folders. Desktop actions go to a recording launcher, so
 * a test compares the exact calls that got through; the rest act on a real temporary folder and
 * are checked by looking at the disk. Product folder tests take their workspace and locale from
 * stored settings. The last test covers the JSON payloads that carry the arguments. Several tests
 * change process-wide state, such as the working folder, PATH or file size limit, for a limited
 * scope.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>

#include <fmt/format.h>

#include "api/paths.h"
#include "core/base/workspace_library_dirs.h"
#include "infra/db/db_test_support.h"
#include "infra/launcher.h"
#include "infra/numbered_path.h"
#include "support/scoped_env.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::paths {
namespace {

namespace fs = std::filesystem;
using infra::RecordingLauncher;
using infra::numbered_path::first_free_path;
using infra::numbered_path::kLastNumberedSuffix;
using infra::numbered_path::kNoFreeNumberedName;
using infra::numbered_path::split_file_name;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::WorkingFolder;
using velmora::testing::write_file;
using velmora::testing::db::is_ok;
using Action = RecordingLauncher::Action;

// Caps the size of files this process writes, for as long as it lives.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ
    // ends the process. The limit covers the whole process, so keep the object's scope small.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit changes. The hard limit stays as it was, which lets the destructor
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Restored in reverse order, so the low limit is never in force together with the previous
        // signal handler.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previous_handler);
    }

private:
    rlimit m_previous {};
    void (*m_previous_handler)(int) = nullptr;
};

TEST(SanitizeFolderName, replaces_forbidden_characters_and_trims_the_end)
{
    struct Case {
        std::string_view name;
        std::string_view cleaned;
    };
    // Cleaning "  a/b:c?.  " replaces the forbidden characters and drops the outer spaces and
    // final dot, giving "a_b_c_". Control characters such as DEL and U+0085 are replaced, but a
    // no-break space inside the name stays. The literal after \x7f is split because the following
    // b would otherwise be read as another hex digit.
    for (auto const& [name, cleaned] : {
             Case {"  a/b:c?.  ", "a_b_c_"},
             Case {"...", ""},
             Case {"报告*2024|终稿", "报告_2024_终稿"},
             Case {"a\tb", "a_b"},
             Case {".hidden", ".hidden"},
             Case {"q\"<>\\x", "q____x"},
             Case {"a\x7f"
                   "b\u0085c\u00a0d",
                 "a_b_c\u00a0d"},
             Case {"name. .", "name"},
             Case {"\u3000 标题 \u3000", "标题"},
             Case {" . . ", ""},
         }) {
        EXPECT_EQ(sanitize_folder_name(name), cleaned) << name;
    }
}

TEST(SplitFileName, splits_at_the_last_dot_unless_it_comes_first)
{
    struct Case {
        std::string_view name;
        std::string_view stem;
        std::string_view extension;
    };
    // An empty extension covers both "README" and "a.", so the two parts alone do not tell whether
    // a final dot was there. In ".a.b" the second dot splits, since only a dot in first place is
    // ignored.
    for (auto const& [name, stem, extension] : {Case {"photo.png", "photo", "png"}, Case {"archive.tar.gz", "archive.tar", "gz"},
             Case {"README", "README", ""}, Case {".env", ".env", ""}, Case {"a.", "a", ""}, Case {".a.b", ".a", "b"}}) {
        auto const parts = split_file_name(name);
        EXPECT_EQ(parts.stem, stem) << name;
        EXPECT_EQ(parts.extension, extension) << name;
    }
}

// Gives each test its own empty root folder and a launcher that records requests, so listing the
// root or the calls shows exactly what the test caused.
class FileCommands : public ::testing::Test {
protected:
    fs::path at(std::string const& name) const { return m_root / name; }

    TempDir m_root;
    RecordingLauncher m_launcher;
};

TEST_F(FileCommands, open_directory_opens_existing_folders_only)
{
    fs::create_directories(at("folder"));
    write_file(at("file.txt"), "x");

    // The last path is blank after trimming and gets the same error as a missing folder.
    for (std::string const& path : {at("file.txt").string(), at("missing").string(), std::string(" \u3000")}) {
        EXPECT_EQ(error_of(open_directory(m_launcher, {path})), kDirectoryUnavailable) << path;
    }
    ASSERT_TRUE(is_ok(open_directory(m_launcher, {" " + at("folder").string() + "\n"})));
    // The exact list also proves that the three refused paths never reached the launcher, and that
    // the accepted one arrived trimmed.
    EXPECT_EQ(m_launcher.calls(), (std::vector<RecordingLauncher::Call> {{Action::OpenPath, at("folder").string()}}));
}

TEST_F(FileCommands, reveal_accepts_files_and_folders_but_not_missing_paths)
{
    fs::create_directories(at("folder"));
    write_file(at("file.txt"), "x");
    // The link itself exists but its target does not, and revealing it is refused like a missing
    // path.
    fs::create_symlink(at("nowhere"), at("dangling"));

    for (std::string const& path : {at("missing").string(), at("dangling").string(), std::string("")}) {
        EXPECT_EQ(error_of(reveal_path_in_file_manager(m_launcher, {path})), kFileUnavailable) << path;
    }
    ASSERT_TRUE(is_ok(reveal_path_in_file_manager(m_launcher, {at("file.txt").string()})));
    ASSERT_TRUE(is_ok(reveal_path_in_file_manager(m_launcher, {at("folder").string()})));
    EXPECT_EQ(m_launcher.calls(),
        (std::vector<RecordingLauncher::Call> {
            {Action::RevealPath, at("file.txt").string()}, {Action::RevealPath, at("folder").string()}}));
}

TEST_F(FileCommands, open_external_url_accepts_lower_case_http_and_https_only)
{
    struct Case {
        std::string_view url;
        std::string_view error;
    };
    for (auto const& [url, error] : {Case {"", kUrlEmpty}, Case {" \t", kUrlEmpty}, Case {"HTTP://example.com", kUrlNotHttp},
             Case {"Https://example.com", kUrlNotHttp}, Case {"mailto:a@example.com", kUrlNotHttp},
             Case {"file:///etc/passwd", kUrlNotHttp}, Case {"-http://x", kUrlNotHttp}, Case {"http:/x", kUrlNotHttp}}) {
        EXPECT_EQ(error_of(open_external_url(m_launcher, {std::string(url)})), error) << url;
    }
    // Only the outer whitespace is removed; the query part reaches the launcher unchanged.
    ASSERT_TRUE(is_ok(open_external_url(m_launcher, {"  https://example.com/a?b=1 \u3000"})));
    ASSERT_TRUE(is_ok(open_external_url(m_launcher, {"http://x"})));
    EXPECT_EQ(m_launcher.calls(),
        (std::vector<RecordingLauncher::Call> {{Action::OpenUrl, "https://example.com/a?b=1"}, {Action::OpenUrl, "http://x"}}));
}

TEST_F(FileCommands, launcher_failures_carry_the_system_text)
{
    fs::create_directories(at("folder"));
    m_launcher.fail_with("No such file or directory");

    EXPECT_EQ(error_of(open_directory(m_launcher, {at("folder").string()})),
        fmt::format(fmt::runtime(kOpenDirectoryFailed), "No such file or directory"));
    EXPECT_EQ(error_of(reveal_path_in_file_manager(m_launcher, {at("folder").string()})),
        "在文件管理器中定位文件失败: No such file or directory");
    EXPECT_EQ(error_of(open_external_url(m_launcher, {"https://example.com"})),
        fmt::format(fmt::runtime(kOpenBrowserFailed), "No such file or directory"));
    // A failed launch is not recorded, so the list stays empty after three attempts.
    EXPECT_TRUE(m_launcher.calls().empty());
}

TEST_F(FileCommands, open_directory_fails_when_the_desktop_opener_fails)
{
    fs::create_directories(at("folder"));
    // Stands in for the desktop opener and ends with status 3. The shell is named by its absolute
    // path, so the script still runs when PATH holds only this folder.
    write_file(at("bin/xdg-open"), "#!/bin/sh\nexit 3\n");
    fs::permissions(at("bin/xdg-open"), fs::perms::owner_all);
    velmora::testing::ScopedEnv env;
    env.set("PATH", at("bin").string());
    // Declared before the launcher that is built on it, so it is destroyed after it.
    infra::background::JobGroup reapers("opened programs");
    infra::SystemLauncher launcher(reapers);

    EXPECT_EQ(error_of(open_directory(launcher, {at("folder").string()})),
        "打开目录失败: xdg-open ended with status 3: no file manager or default application is set up");
}

TEST_F(FileCommands, save_binary_file_creates_parents_and_replaces_whole_files)
{
    auto const path = at("new/deeper/out.bin");
    // Neither "new" nor "deeper" exists yet, and the path has spaces around it. The explicit
    // length keeps the leading NUL in the data.
    ASSERT_TRUE(is_ok(save_binary_file({" " + path.string() + " ", std::string("\x00\x01\xff", 3)})));
    EXPECT_EQ(read_file(path), std::string("\x00\x01\xff", 3));

    // Going from three bytes to one shows that the old content is replaced whole, with no tail
    // left behind.
    ASSERT_TRUE(is_ok(save_binary_file({path.string(), "z"})));
    EXPECT_EQ(read_file(path), "z");

    // Empty data is a valid save and leaves an empty file instead of removing it or failing.
    ASSERT_TRUE(is_ok(save_binary_file({path.string(), ""})));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    // Only the file itself is left in its folder: no temporary file stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(FileCommands, save_binary_file_writes_through_a_link_and_keeps_it)
{
    write_file(at("real.txt"), "old");
    fs::create_symlink(at("real.txt"), at("link.txt"));

    // Replacing the entry at the given path would turn the link into a regular file, so the save
    // has to reach the target while the link stays in place.
    ASSERT_TRUE(is_ok(save_binary_file({at("link.txt").string(), "new"})));
    EXPECT_TRUE(fs::is_symlink(at("link.txt")));
    EXPECT_EQ(read_file(at("real.txt")), "new");
}

TEST_F(FileCommands, save_binary_file_refusals)
{
    write_file(at("file"), "x");
    fs::create_directories(at("folder"));
    struct Case {
        std::string path;
        std::string error;
    };
    // Each case stops at a different step: a blank path, a path with no parent, a parent that
    // cannot be created because "file" is a regular file, and a target that is itself a folder.
    for (auto const& [path, error] : {
             Case {"  ", std::string(kFilePathEmpty)},
             Case {"/", std::string(kFilePathWithoutParent)},
             Case {at("file/inner.bin").string(),
                 fmt::format(fmt::runtime(kCreateDirectoryFailed), std::make_error_code(std::errc::not_a_directory).message())},
             Case {at("folder").string(),
                 fmt::format(fmt::runtime(kSaveFileFailed), std::make_error_code(std::errc::is_a_directory).message())},
         }) {
        EXPECT_EQ(error_of(save_binary_file({path, "data"})), error) << path;
    }
}

TEST_F(FileCommands, failed_save_keeps_the_old_file)
{
    // Written before the limit applies, so the file holds its old content when the save starts.
    write_file(at("kept.txt"), "old");
    {
        // Writes past 16 bytes fail with EFBIG instead of raising SIGXFSZ.
        FileSizeLimit limit(16);
        // The 64 bytes exceed the limit of 16, so the write fails partway and not when the file is
        // opened.
        auto const saved = save_binary_file({at("kept.txt").string(), std::string(64, 'n')});
        EXPECT_EQ(error_of(saved), fmt::format(fmt::runtime(kSaveFileFailed), std::make_error_code(std::errc::file_too_large).message()));
    }
    EXPECT_EQ(read_file(at("kept.txt")), "old");
    // One entry in the root means the failed attempt left no partial file beside the kept one.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root.path()), fs::directory_iterator()), 1);
}

TEST_F(FileCommands, save_binary_file_of_a_bare_name_writes_into_the_working_folder)
{
    WorkingFolder inside(m_root.path());
    // A bare name has an empty parent path. Unlike "/", it is accepted and resolved against the
    // working folder.
    ASSERT_TRUE(is_ok(save_binary_file({"bare.txt", "b"})));
    EXPECT_EQ(read_file(at("bare.txt")), "b");
}

TEST_F(FileCommands, remove_file_if_exists_removes_regular_files_only)
{
    write_file(at("file.txt"), "x");
    write_file(at("target.txt"), "t");
    fs::create_symlink(at("target.txt"), at("link.txt"));
    fs::create_directories(at("folder"));

    // Removal has nothing to do for folders, missing paths and blank input, and reports success
    // for all of them.
    for (std::string const& path : {at("folder").string(), at("missing").string(), std::string(""), std::string("  ")})
        EXPECT_TRUE(is_ok(remove_file_if_exists({path})));
    EXPECT_TRUE(fs::is_directory(at("folder")));

    EXPECT_TRUE(is_ok(remove_file_if_exists({" " + at("file.txt").string() + " "})));
    EXPECT_TRUE(is_ok(remove_file_if_exists({at("link.txt").string()})));
    EXPECT_FALSE(fs::exists(at("file.txt")));
    // exists() follows links, so is_symlink() is used to check that the link entry itself is gone.
    EXPECT_FALSE(fs::is_symlink(at("link.txt")));
    EXPECT_EQ(read_file(at("target.txt")), "t");
}

// With a folder given as second argument, removal is confined to files inside it. The place of the
// file is judged by where its parent folder really lies, so neither ".." nor a linked folder leads
// out, although such paths begin with the folder's text.
TEST_F(FileCommands, remove_file_inside_a_folder_keeps_every_file_that_lies_outside_it)
{
    auto const folder = at("product");
    fs::create_directories(folder / "sub");
    fs::create_directories(at("elsewhere"));
    write_file(at("elsewhere/original.png"), "o");
    // A linked folder makes outside files appear to lie inside: "linked/original.png" is the same
    // file as "elsewhere/original.png".
    fs::create_directory_symlink(at("elsewhere"), folder / "linked");
    fs::create_symlink(at("elsewhere/original.png"), folder / "link.png");
    write_file(folder / "sub/result.png", "r");
    struct Case {
        std::string path;
        bool removed;
    };
    for (auto const& [path, removed] : {
             Case {(folder / "sub/result.png").string(), true},
             Case {(folder / "link.png").string(), true}, // the link goes, not its target
             Case {at("elsewhere/original.png").string(), false},
             Case {(folder / "../elsewhere/original.png").string(), false},
             Case {(folder / "linked/original.png").string(), false},
             Case {(folder / "sub/../../elsewhere/original.png").string(), false},
         }) {
        SCOPED_TRACE(path);
        // The folder is passed with a final slash here and without one below; both forms are
        // accepted.
        auto const answer = remove_file_if_exists({path, folder.string() + "/"});
        if (removed) {
            EXPECT_TRUE(is_ok(answer));
            // symlink_status looks at the entry itself, so a link that was left in place would
            // still count as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        } else {
            EXPECT_EQ(error_of(answer), kFileOutsideFolder);
        }
        // Checked after each case, since both links lead to this one file and a wrong removal
        // would show here.
        EXPECT_EQ(read_file(at("elsewhere/original.png")), "o");
    }
    EXPECT_TRUE(is_ok(remove_file_if_exists({(folder / "sub").string(), folder.string()})));
    EXPECT_TRUE(fs::is_directory(folder / "sub")) << "a folder inside is left alone";
    // The folder does not count as lying inside itself, so it is refused with the outside error
    // and not quietly skipped like "sub".
    EXPECT_EQ(error_of(remove_file_if_exists({folder.string(), folder.string()})), kFileOutsideFolder);
}

TEST_F(FileCommands, incremental_path_takes_the_first_free_number)
{
    for (auto const* name : {"photo.png", "photo2.png", "archive.tar.gz", "README", "a.", ".env"})
        write_file(at(name), "x");
    struct Case {
        std::string desired;
        std::string result;
    };
    // Numbers start at 2 and go before the last dot: "photo.png" and "photo2.png" are taken, so
    // the answer is "photo3.png". The final dot of "a." is lost in "a2". A free path comes back
    // unchanged, even when its folder does not exist.
    for (auto const& [desired, result] : {
             Case {"photo.png", "photo3.png"},
             Case {"archive.tar.gz", "archive.tar2.gz"},
             Case {"README", "README2"},
             Case {"a.", "a2"},
             Case {".env", ".env2"},
             Case {"free.png", "free.png"},
             Case {"missing-folder/x.png", "missing-folder/x.png"},
         }) {
        auto const resolved = resolve_incremental_file_path({"  " + at(desired).string() + "\t"});
        ASSERT_TRUE(is_ok(resolved)) << desired;
        EXPECT_EQ(*resolved, at(result).string()) << desired;
    }
    EXPECT_EQ(error_of(resolve_incremental_file_path({" "})), kFilePathEmpty);
}

TEST_F(FileCommands, incremental_path_of_a_bare_name_stays_bare)
{
    WorkingFolder inside(m_root.path());
    write_file(at("bare.txt"), "x");
    // The result has no "./" or absolute prefix, so it keeps the form of the input.
    EXPECT_EQ(first_free_path("bare.txt").value(), fs::path("bare2.txt"));
}

TEST_F(FileCommands, incremental_path_of_a_folder_without_final_name_uses_the_fallback_stem)
{
    fs::create_directories(at("w/sub"));
    // The last component is "..", which gives no usable stem. The path exists, so a number is
    // needed, and the fallback stem gets 2 inside "w/sub", the parent by text.
    EXPECT_EQ(first_free_path(at("w/sub/..")).value(), at("w/sub") / "图片拼合2");
}

TEST_F(FileCommands, incremental_path_fails_when_every_number_is_taken)
{
    write_file(at("n.png"), "x");
    // The plain name counts as the first, so numbering starts at 2 and the last suffix is
    // included; one gap would let the call succeed. Each temporary stream creates an empty file
    // and closes it at once.
    for (int number = 2; number <= kLastNumberedSuffix; ++number)
        std::ofstream {at(fmt::format("n{}.png", number))};

    EXPECT_EQ(error_of(resolve_incremental_file_path({at("n.png").string()})),
        fmt::format(fmt::runtime(kNoFreeNumberedName), at("n.png").string()));
}

// Adds product folder helpers to the settings fixture. The workspace is unset at the start, and
// each test decides whether "ws" exists.
class ProductDirectories : public velmora::testing::SettingsFixture {
protected:
    void use_workspace(fs::path const& path) { ASSERT_TRUE(is_ok(m_settings->set_workspace_directory(path.string()))); }
    // Reads the locale at each call, so the answer changes once a test stores another locale. It
    // only computes the path and creates nothing.
    fs::path products() const
    {
        auto const locale = m_settings->get_app_locale().value();
        return m_root / "ws"
            / core::workspace_library_dirs::library_folder_name(core::workspace_library_dirs::LibraryKind::Products, locale);
    }
    core::AppResult<std::string> allocate(std::string title) const
    {
        return allocate_product_library_directory(*m_settings, {std::move(title)});
    }
};

TEST_F(ProductDirectories, workspace_must_be_set_and_be_a_folder)
{
    EXPECT_EQ(error_of(allocate("A")), kWorkspaceNotConfigured);
    // The setting accepts a path that does not exist; it is judged only when a folder is
    // allocated. A regular file gets the same error.
    use_workspace(m_root / "missing");
    EXPECT_EQ(error_of(allocate("A")), kWorkspaceInvalid);
    write_file(m_root / "file", "x");
    use_workspace(m_root / "file");
    EXPECT_EQ(error_of(allocate("A")), kWorkspaceInvalid);
}

TEST_F(ProductDirectories, names_follow_the_title_and_take_the_next_free_number)
{
    fs::create_directories(m_root / "ws");
    use_workspace(m_root / "ws");
    // A regular file blocks a name just as a folder does, so the first title "A/B" already needs a
    // number.
    write_file(products() / "A_B", "a file, not a folder");

    struct Case {
        std::string title;
        std::string folder;
    };
    // The order matters because each allocation creates its folder: "A/B" takes "A_B2", so " A/B
    // ", which cleans to the same name, gets "A_B3". Titles with nothing left after cleaning share
    // the untitled name and are numbered in the same way.
    for (auto const& [title, folder] : {Case {"A/B", "A_B2"}, Case {" A/B ", "A_B3"}, Case {"...", std::string(kUntitledProduct)},
             Case {" . ", std::string(kUntitledProduct) + "2"}, Case {"包包", "包包"}}) {
        auto const allocated = allocate(title);
        ASSERT_TRUE(is_ok(allocated)) << title;
        EXPECT_EQ(*allocated, (products() / folder).string()) << title;
        EXPECT_TRUE(fs::is_directory(*allocated)) << title;
    }
}

TEST_F(ProductDirectories, library_folder_follows_the_locale)
{
    fs::create_directories(m_root / "ws");
    use_workspace(m_root / "ws");
    // Must be stored before the allocation, which takes the library folder's name from the current
    // locale.
    ASSERT_TRUE(is_ok(m_settings->set_string_setting(infra::db::kSettingAppLocale, "en")));

    auto const allocated = allocate("Bag");
    ASSERT_TRUE(is_ok(allocated));
    EXPECT_EQ(fs::path(*allocated).parent_path().filename(),
        core::workspace_library_dirs::library_folder_name(core::workspace_library_dirs::LibraryKind::Products, "en"));
}

TEST_F(ProductDirectories, fails_when_every_name_is_taken)
{
    fs::create_directories(m_root / "ws");
    use_workspace(m_root / "ws");
    fs::create_directories(products() / "T");
    // Includes the last index, so together with the plain "T" no candidate is free. Empty files
    // are enough to block the names.
    for (int index = 2; index <= kLastProductDirectoryIndex; ++index)
        std::ofstream {products() / fmt::format("T{}", index)};

    EXPECT_EQ(error_of(allocate("T")), kNoUniqueSaveDirectory);
}

TEST(FilePayloads, decode_camel_case_keys_strictly)
{
    // Throws if the text is not valid JSON, so a mistake in a test document does not pass for a
    // decoding error.
    auto const value = [](std::string_view text) { return infra::json::parse(text).value(); };

    // The byte array becomes a string of the same length, with zero kept as an ordinary byte. The
    // unknown key "extra" is ignored.
    auto const save = read_record<SaveBinaryFilePayload>(value(R"({"filePath":"/a","bytes":[0,127,255],"extra":1})"));
    ASSERT_TRUE(is_ok(save));
    EXPECT_EQ(save->file_path, "/a");
    EXPECT_EQ(save->bytes, std::string("\x00\x7f\xff", 3));
    EXPECT_EQ(read_record<OpenDirectoryPayload>(value(R"({"directoryPath":"/d"})"))->directory_path, "/d");
    EXPECT_EQ(read_record<AllocateProductLibraryDirPayload>(value(R"({"productTitle":"t"})"))->product_title, "t");

    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // The range errors name different types: 256 fits u16 and fails as u8, while -1 already fails
    // as u16. Bytes must come as an array, so text is refused even when it looks like Base64.
    for (auto const& [text, error] : {
             Case {R"({"filePath":"/a","bytes":[256]})", "invalid value: integer `256`, expected u8 at line 1 column 29"},
             Case {R"({"filePath":"/a","bytes":[-1]})", "invalid value: integer `-1`, expected u16 at line 1 column 28"},
             Case {R"({"filePath":"/a","bytes":"AA=="})", "invalid type: string \"AA==\", expected a sequence at line 1 column 31"},
             Case {R"({"filePath":"/a"})", "missing field `bytes` at line 1 column 17"},
             Case {R"({"filePath":null,"bytes":[]})", "invalid type: null, expected a string at line 1 column 16"},
         }) {
        auto const decoded = read_record<SaveBinaryFilePayload>(value(text));
        EXPECT_EQ(error_of(decoded), error) << text;
    }
    EXPECT_FALSE(read_record<ResolveIncrementalFilePathPayload>(value(R"({"desiredPath":1})")).has_value());
    // The value has the right type but sits under a key the payload does not use, so the required
    // one is absent.
    EXPECT_FALSE(read_record<RevealPathPayload>(value(R"({"path":"x"})")).has_value());
}

} // namespace
} // namespace velmora::api::paths
