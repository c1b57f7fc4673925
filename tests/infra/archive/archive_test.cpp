/*
 * Extracts real ZIP and 7z archives, from a file and from memory, and checks that nothing lands
 * outside the target, that modes survive and that size limits hold. Archives are built at run time
 * by a Python script, make_zip or the 7z tool; the two fixtures build theirs once per suite and
 * give each test its own work folder. Limits are tested at three points: sizes the archive
 * declares, a ZIP entry that inflates past its declaration, and a 7z tool that writes more than it
 * listed. Expected errors are compared as whole texts, so changing a message means changing it
 * here too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "infra/archive/archive.h"
#include "infra/archive/archive_texts.h"
#include "infra/archive/seven_zip.h"
#include "infra/child_process.h"
#include "support/make_zip.h"
#include "support/runtime_bundle.h"
#include "support/temp_dir.h"

namespace velmora::infra::archive {
namespace {

namespace fs = std::filesystem;
using velmora::testing::make_zip;
using velmora::testing::read_file;
using velmora::testing::seven_zip_tool;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Returns void because ASSERT_TRUE needs it. A failure ends this helper and is recorded, but the
// caller carries on.
void run_or_fail(std::vector<std::string> arguments, fs::path const& program, fs::path const& folder)
{
    auto run = child_process::run({program, std::move(arguments), folder});
    ASSERT_TRUE(run && run->succeeded()) << (run ? run->standard_error : run.error().message);
}

// 1 << 20 is 1048576. The 64-bit type carries over into products such as 24 * kMebibyte.
constexpr std::uint64_t kMebibyte = std::uint64_t {1} << 20;

// The bytes of the regular files below `folder`; none when it is missing.
std::uint64_t bytes_below(fs::path const& folder)
{
    std::uint64_t total = 0;
    if (!fs::exists(folder))
        return total;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so without the second check a link to a file would add
        // that file's bytes again.
        if (entry.is_regular_file() && !entry.is_symlink())
            total += entry.file_size();
    }
    return total;
}

// The message formats are passed as values, which fmt cannot check at compile time. fmt::runtime
// moves the check to the call, where arguments that do not fit throw.
template <class... Args>
std::string text(std::string_view format, Args&&... args)
{
    return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

// lstat reports a link itself instead of its target. If it fails, the test is marked failed and
// the zeroed mode is returned.
mode_t mode_of(fs::path const& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(ArchiveKind, FollowsThePathExtensionBeforeAnyQuery)
{
    struct Case {
        char const* url;
        char const* expected;
    };
    // The query's a.zip must not win over the path's .7z, and upper case counts as well.
    // Everything else falls back to zip: .tar.gz, a bare folder and a name without an extension.
    for (auto const& [url, expected] : std::vector<Case> {
             {"https://cdn.example/bundle.7z?token=a.zip", "7z"},
             {"https://cdn.example/bundle.7Z", "7z"},
             {"https://cdn.example/bundle.ZIP", "zip"},
             {"https://cdn.example/bundle.tar.gz", "zip"},
             {"https://cdn.example/bundles/", "zip"},
             {"https://cdn.example/bundle", "zip"},
         })
        EXPECT_EQ(download_archive_extension_from_url(url), expected) << url;
}

TEST(ArchiveFile, UnknownExtensionsAreRefused)
{
    TempDir root;
    for (auto name : {"bundle.tar.gz", "bundle"}) {
        // Neither file exists, yet the error is about the format, so the name is judged before the
        // file is looked for.
        auto result = extract_archive_file(root / name, root / "out", kBundleLimits);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "不支持的压缩格式: " + (root / name).string());
    }
}

// The fixtures of make_archives.py, made once per test run.
class HostileArchives : public ::testing::Test {
protected:
    // gtest calls this once before the suite's first test. The script gets the output folder and
    // the path of the 7z tool, since it makes archives of both kinds.
    static void SetUpTestSuite()
    {
        s_root = new TempDir;
        run_or_fail({VELMORA_TEST_FAKES "/runtime/make_archives.py", (s_root->path() / "fixtures").string(), seven_zip_tool().string()},
            VELMORA_PYTHON3, s_root->path());
    }
    static void TearDownTestSuite()
    {
        // A plain static object would live until the program exits; deleting it here removes the
        // folder as soon as the suite is done.
        delete s_root;
        s_root = nullptr;
    }
    static fs::path fixture(std::string const& name) { return s_root->path() / "fixtures" / name; }

    // The target sits two levels down, so a climbing entry would land in m_work.
    void SetUp() override { fs::create_directories(target()); }
    fs::path target() const { return m_work.path() / "one" / "target"; }
    // Every path below m_work must be outside.txt, the folder one, or start with one/target. The
    // iterator does not follow folder links, so a link is checked as an entry of its own. Tests
    // must write "precious" to outside.txt first, as the last check reads it back.
    void expect_nothing_outside_target() const
    {
        for (auto const& entry : fs::recursive_directory_iterator(m_work.path())) {
            auto const relative = entry.path().lexically_relative(m_work.path()).string();
            EXPECT_TRUE(relative == "one" || relative == "outside.txt" || relative.starts_with("one/target")) << relative;
        }
        EXPECT_EQ(read_file(m_work.path() / "outside.txt"), "precious");
    }

    // Shared by the suite's tests, which only read the fixtures; whatever they extract goes to
    // their own m_work.
    static inline TempDir* s_root = nullptr;
    TempDir m_work;
};

TEST_F(HostileArchives, ZipEntriesStayInsideWithModesAndSafeLinks)
{
    for (bool from_memory : {false, true}) {
        SCOPED_TRACE(from_memory ? "from memory" : "from file");
        // Clears the first round's output, so the second cannot pass on files left by the first.
        fs::remove_all(target());
        write_file(m_work.path() / "outside.txt", "precious");
        // A link already at an entry's name is replaced, never written through.
        fs::create_directories(target());
        // Writing through this link would overwrite outside.txt, which
        // expect_nothing_outside_target would notice.
        fs::create_symlink(m_work.path() / "outside.txt", target() / "existing");

        auto result = from_memory ? extract_archive_bytes(read_file(fixture("hostile.zip")), ArchiveFormat::Zip, target(), kBundleLimits)
                                  : extract_archive_file(fixture("hostile.zip"), target(), kBundleLimits);
        ASSERT_TRUE(result) << result.error().message;

        expect_nothing_outside_target();
        EXPECT_EQ(read_file(target() / "a" / "b" / "c.txt"), "inside");
        EXPECT_TRUE(fs::is_directory(target() / "folder"));
        EXPECT_EQ(read_file(target() / "existing"), "replaced");
        // Reading "replaced" above would also succeed through a link, so the entry's own type is
        // checked too.
        EXPECT_FALSE(fs::is_symlink(target() / "existing"));
        // The mask drops the file type bits and keeps the permissions with setuid, setgid and
        // sticky, so an extra special bit would fail here as well.
        EXPECT_EQ(mode_of(target() / "bin" / "tool") & 07777, 0755u);
        // read_symlink gives the stored text, so a relative link must stay exactly as written and
        // not become an absolute path.
        EXPECT_EQ(fs::read_symlink(target() / "link_in"), "a/b/c.txt");
        EXPECT_EQ(fs::read_symlink(target() / "link_folder"), "a");
        // symlink_status looks at the name itself. A plain exists would follow a link and miss one
        // that points to nothing.
        for (auto refused : {"link_out", "link_absolute", "absolute.txt", "drive.txt", "C:", "climb.txt", "escape.txt"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(target() / refused))) << refused;
        // link_folder points to a, so a file written by way of that link would appear here.
        EXPECT_FALSE(fs::exists(target() / "a" / "through.txt"));
    }
}

TEST_F(HostileArchives, SevenZipEntriesLeavingTheTargetAreRefused)
{
    write_file(m_work.path() / "outside.txt", "precious");
    for (auto name : {"absolute.7z", "dangerous_link.7z"}) {
        auto result = extract_archive_file(fixture(name), target(), kBundleLimits);
        ASSERT_FALSE(result) << name;
        // Either answer is accepted: the refusal of entries that leave the target, or a failed run
        // of the 7z tool.
        EXPECT_TRUE(result.error().message.starts_with("压缩包含有越出解压目录的条目") || result.error().message.starts_with("7z 解压失败"))
            << result.error().message;
        expect_nothing_outside_target();
        // The dangerous link must not remain in the target, even though extraction stopped with an
        // error.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target() / "up"))) << name;
    }
}

TEST(SevenZip, ExtractsFromFileAndFromMemoryWithoutLeftovers)
{
    TempDir root;
    write_file(root / "tree" / "envs" / "e" / "bin" / "python", "#!/bin/sh\n");
    fs::permissions(root / "tree" / "envs" / "e" / "bin" / "python", fs::perms::owner_all);
    // Runs inside tree, so entries are stored as envs/... without the tree folder, and the archive
    // lands one level up in root.
    run_or_fail({"a", "-bd", "../bundle.7z", "envs"}, seven_zip_tool(), root / "tree");

    auto from_file = extract_archive_file(root / "bundle.7z", root / "out" / "file", kBundleLimits);
    ASSERT_TRUE(from_file) << from_file.error().message;
    EXPECT_EQ(read_file(root / "out" / "file" / "envs" / "e" / "bin" / "python"), "#!/bin/sh\n");
    // The owner's execute bit has to survive, or an extracted program could not be started.
    EXPECT_NE(mode_of(root / "out" / "file" / "envs" / "e" / "bin" / "python") & S_IXUSR, 0u);

    auto from_memory
        = extract_archive_bytes(read_file(root / "bundle.7z"), ArchiveFormat::SevenZip, root / "out" / "memory", kBundleLimits);
    ASSERT_TRUE(from_memory) << from_memory.error().message;
    EXPECT_TRUE(fs::is_regular_file(root / "out" / "memory" / "envs" / "e" / "bin" / "python"));

    // Fails on purpose before the leftover check below, so that check covers the error path as
    // well as the successful runs.
    auto broken = extract_archive_bytes("7z but not really", ArchiveFormat::SevenZip, root / "out" / "broken", kBundleLimits);
    EXPECT_FALSE(broken);
    // Looks at the system's shared temp folder, so a velmora-7z- entry from any other process
    // would fail this too.
    for (auto const& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("velmora-7z-")) << entry.path();
}

TEST(SevenZip, ValidationNamesWhatIsWrong)
{
    TempDir root;
    // The first five of the six bytes that open every 7z file, hence the 5 in the expected
    // message.
    write_file(root / "short.7z", "7z\xBC\xAF\x27");
    // Long enough to pass the size check, but it starts with HTML instead of the 7z signature.
    write_file(root / "page.7z", "<!doctype html><html>not found</html>");
    struct Case {
        fs::path path;
        std::string expected;
    };
    // The three cases fail on different checks: the file is missing, too short, or has the wrong
    // first bytes.
    for (auto const& [path, expected] : std::vector<Case> {
             {root / "missing.7z", "7z 压缩包不存在: " + (root / "missing.7z").string()},
             {root / "short.7z", "压缩包过小或下载不完整（5 字节）: " + (root / "short.7z").string()},
             {root / "page.7z", "文件不是有效的 7z 压缩包（可能下载到了错误页面）: " + (root / "page.7z").string()},
         }) {
        auto result = seven_zip::validate_7z_archive(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().message, expected);
    }
}

TEST(SevenZip, OutputOptionIsRelativeOnlyInsideTheArchiveFolder)
{
    EXPECT_EQ(seven_zip::output_option("/d", "/d/out"), "-oout");
    EXPECT_EQ(seven_zip::output_option("/d", "/d"), "-o.");
    EXPECT_EQ(seven_zip::output_option("/d", "/e/out"), "-o/e/out");
    // /dd/out begins with the characters /d but is not inside that folder, so a plain prefix
    // comparison would wrongly make it relative.
    EXPECT_EQ(seven_zip::output_option("/d", "/dd/out"), "-o/dd/out");
}

TEST(SevenZip, FailedToolRunReportsItsExitCode)
{
    TempDir root;
    write_file(root / "fail-tool", "#!/bin/sh\nexit 2\n");
    fs::permissions(root / "fail-tool", fs::perms::owner_all);
    // Starts with the six signature bytes, so the run fails on the tool's exit code and not on an
    // invalid archive.
    write_file(root / "a.7z", std::string("7z\xBC\xAF\x27\x1C", 6) + "rest");
    auto result = seven_zip::extract_7z_file_with(root / "fail-tool", root / "a.7z", root / "out", kBundleLimits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "7z 解压失败: " + (root / "a.7z").string() + " -> " + (root / "out").string() + " (exit code 2)");
}

// Three entries of 8 MiB of zeros each, as ZIP and as 7z: 24 MiB from a few
// KiB.
class ZeroBombs : public ::testing::Test {
protected:
    // Builds the same three entries twice: make_zip gets their sizes, while the 7z tool needs real
    // files under tree.
    static void SetUpTestSuite()
    {
        s_root = new TempDir;
        auto const root = s_root->path();
        nlohmann::json entries;
        for (auto name : {"zeros/0.bin", "zeros/1.bin", "zeros/2.bin"}) {
            entries[name] = {{"zeros", 8 * kMebibyte}};
            write_file(root / "tree" / name, std::string(8 * kMebibyte, '\0'));
        }
        make_zip(root / "zeros.zip", entries);
        run_or_fail({"a", "-bd", "../zeros.7z", "zeros"}, seven_zip_tool(), root / "tree");
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    static fs::path bomb(std::string const& name) { return s_root->path() / name; }

    static inline TempDir* s_root = nullptr;
    TempDir m_work;
};

TEST_F(ZeroBombs, DeclaredSizesOverTheLimitsAreRefusedBeforeAnythingIsWritten)
{
    auto const expanded = 24 * kMebibyte;
    struct Case {
        std::string name;
        ExtractionLimits limits;
        // Empty: extracted.
        std::string expected;
    };
    // Each limit is tried on both formats. A total of 16 MiB is below the 24 MiB declared. With a
    // total of 1 GiB the ratio decides: 24 MiB divided by 200 is about 123 KiB, and archives of a
    // few KiB are far smaller than that. The last two set the limit to exactly 24 MiB, which is
    // still allowed.
    for (auto const& [name, limits, expected] : std::vector<Case> {
             {"zeros.zip", {16 * kMebibyte}, text(kExpandsOverLimit, expanded, 16 * kMebibyte)},
             {"zeros.7z", {16 * kMebibyte}, text(kExpandsOverLimit, expanded, 16 * kMebibyte)},
             {"zeros.zip", {kGibibyte, 200, kMebibyte}, text(kExpansionRatioOverLimit, expanded, fs::file_size(bomb("zeros.zip")), 200)},
             {"zeros.7z", {kGibibyte, 200, kMebibyte}, text(kExpansionRatioOverLimit, expanded, fs::file_size(bomb("zeros.7z")), 200)},
             {"zeros.zip", {expanded}, ""},
             {"zeros.7z", {expanded}, ""},
         }) {
        SCOPED_TRACE(name + " within " + std::to_string(limits.max_total_bytes));
        auto const target = m_work / "out";
        // Every case uses the same folder, so bytes from an earlier one would spoil the counts
        // below.
        fs::remove_all(target);
        // Measured apart from extraction; both must agree, on the size or on the error text.
        auto const size = checked_expanded_size(bomb(name), limits);
        auto const extracted = extract_archive_file(bomb(name), target, limits);
        if (expected.empty()) {
            ASSERT_TRUE(extracted) << extracted.error().message;
            EXPECT_EQ(size.value_or(0), expanded);
            EXPECT_EQ(bytes_below(target), expanded);
            continue;
        }
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().message, expected);
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error().message, expected);
        // Zero also when the target was never created, since bytes_below returns 0 for a missing
        // folder.
        EXPECT_EQ(bytes_below(target), 0u);
    }
    // Bytes in memory meet the same limit and give the same text as the file.
    auto const from_memory = extract_archive_bytes(read_file(bomb("zeros.zip")), ArchiveFormat::Zip, m_work / "memory", {16 * kMebibyte});
    ASSERT_FALSE(from_memory);
    EXPECT_EQ(from_memory.error().message, text(kExpandsOverLimit, expanded, 16 * kMebibyte));
}

TEST(ArchiveLimits, AZipEntryExpandingPastWhatItDeclaresStopsThere)
{
    TempDir root;
    // 16 MiB of deflated zeros whose headers declare 100 KiB.
    constexpr std::uint32_t kDeclared = 100 * 1024;
    // The last argument replaces the size declared for big.bin. The headers then add up to 102405
    // bytes, 102400 and the 5 of "small", while the data inflates to more than 16 MiB.
    make_zip(root / "lying.zip", {{"big.bin", {{"zeros", 16 * kMebibyte}}}, {"small.txt", "small"}}, {{"big.bin", kDeclared}});
    // The true size is over the 1 MiB limit, but the declared one is what stops the entry, so both
    // limits must give the same error.
    for (auto const& limits : {ExtractionLimits {kMebibyte}, kBundleLimits}) {
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(fmt::format("{} within {}", from_memory ? "from memory" : "from file", limits.max_total_bytes));
            auto const target = root / (from_memory ? "memory" : "file");
            fs::remove_all(target);
            // The declared sizes pass, so the lie can only be found while inflating.
            ASSERT_TRUE(checked_expanded_size(root / "lying.zip", limits));
            auto result = from_memory ? extract_archive_bytes(read_file(root / "lying.zip"), ArchiveFormat::Zip, target, limits)
                                      : extract_archive_file(root / "lying.zip", target, limits);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, text(kEntryOverDeclared, "big.bin", kDeclared));
            // At most the declared 102400 bytes may have reached the disk before the stop.
            EXPECT_LE(bytes_below(target), kDeclared);
        }
    }
}

TEST(ArchiveLimits, ASevenZipToolWritingPastTheListedSizesIsStopped)
{
    TempDir root;
    write_file(root / "tree" / "a.txt", "small");
    run_or_fail({"a", "-bd", "../small.7z", "a.txt"}, seven_zip_tool(), root / "tree");
    // Lists as the real tool, then writes far more than listed, a MiB at a time.
    write_file(root / "tool",
        text("#!/bin/sh\n"
             "[ \"$1\" = l ] && exec '{}' \"$@\"\n"
             "for argument; do case $argument in -o*) out=${{argument#-o}};; esac; done\n"
             "i=0; while [ $i -lt 64 ]; do head -c 1048576 /dev/zero; sleep 0.05; i=$((i+1)); done > \"$out/grow.bin\"\n",
            seven_zip_tool().string()));
    // The script hands a call whose first argument is l to the real tool. Otherwise it takes the
    // folder from the -o option and writes grow.bin there, 64 pieces of 1 MiB with a pause of 0.05
    // s after each. A full run therefore takes at least 3.2 s, which leaves time to stop it
    // midway.
    fs::permissions(root / "tool", fs::perms::owner_all);

    for (auto const& limits : {ExtractionLimits {kMebibyte}, kBundleLimits}) {
        SCOPED_TRACE(limits.max_total_bytes);
        fs::remove_all(root / "out");
        auto result = seven_zip::extract_7z_file_with(root / "tool", root / "small.7z", root / "out", limits);
        ASSERT_FALSE(result);
        // 5 is the listed size of a.txt, which holds "small".
        EXPECT_EQ(result.error().message, text(kWrittenOverDeclared, 5));
        // Half of the 64 MiB the script would write if left alone. The margin allows for pieces
        // written before the stop takes effect.
        EXPECT_LT(fs::file_size(root / "out" / "grow.bin"), 32 * kMebibyte) << "stopped while it wrote";
    }
}

} // namespace
} // namespace velmora::infra::archive
