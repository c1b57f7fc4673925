/*
 * Drives runtime bundle downloads from a fake cloud through extraction to an installed runtime,
 * and checks the progress snapshots, the error texts and what stays on disk. The download tests
 * share a fixture: the suite builds two fake bundles once, each test uploads them to its own
 * CloudFake, and run() starts a job on m_downloads and polls m_progress until the job is over. The
 * variant in the URL selects how the fake sends an archive, for example slowly or without a size.
 * Two plain tests at the end cover the bundle root search and the setup prompt without a download.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "infra/runtime/bundle_installer.h"
#include "infra/runtime/process_manager.h"
#include "support/cloud_fake.h"
#include "support/make_zip.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra::runtime::bundle_installer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::CloudFake;
using velmora::testing::make_zip;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::wait_until;
using velmora::testing::write_file;

constexpr std::uint64_t kMebibyte = std::uint64_t {1} << 20;

// A tmpfs at `folder` while in scope; mounting needs root.
struct SmallDisk {
    fs::path folder;
    // Zero means mounted. Otherwise it holds the errno of the failed mount, which the test reads
    // to skip itself and the destructor reads to leave the folder alone.
    int mount_error = 0;

    // The options go to tmpfs unchanged, for example "size=4m" for a 4 MiB limit. After a failed
    // mount the folder is a plain one on the surrounding disk, so check mount_error before relying
    // on the limit.
    SmallDisk(fs::path where, char const* options)
        : folder(std::move(where))
    {
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0)
            mount_error = errno;
    }
    ~SmallDisk()
    {
        // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree at
        // once, even if a file there is still open, so the enclosing temporary folder can be
        // removed afterwards.
        if (mount_error == 0)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;
};

// The bundles are static because the whole suite shares them. The fake cloud, the config, the
// progress handle and the job group are new for each test, so no test sees another one's progress
// or installed runtime.
class BundleDownload : public ::testing::Test {
protected:
    // Runs once before the first test. Both bundles are built under s_root, so the folder has to
    // exist first.
    static void SetUpTestSuite()
    {
        s_root = new TempDir;
        s_bundle = new velmora::testing::FakeRuntimeBundle(velmora::testing::build_fake_runtime_bundle(s_root->path() / "fake"));
        s_wrapped = new velmora::testing::FakeRuntimeBundle(
            velmora::testing::build_fake_runtime_bundle(s_root->path() / "wrapped", "velmora-runtime-macos-x64"));
    }
    static void TearDownTestSuite()
    {
        // The bundles were built inside s_root, so the folder goes after them.
        delete s_bundle;
        delete s_wrapped;
        delete s_root;
    }

    void SetUp() override
    {
        // With this set, the tests expect messages as keys, such as "completed" and
        // "install_failed".
        m_env.set("VITE_APP_I18N_ENABLED", "1");

        m_config = velmora::testing::runtime_test_config(m_root.path(), velmora::testing::free_tcp_port());
        // The same bundle goes up in both formats, so a test picks the format by the file name
        // alone.
        for (auto extension : {"7z", "zip"})
            m_cloud.control_raw(http::HttpMethod::Put, std::string("/__control/runtime-bundles/bundle.") + extension,
                read_file(s_bundle->archive(extension)), "application/octet-stream");
        m_cloud.control_raw(http::HttpMethod::Put, "/__control/runtime-bundles/wrapped.zip", read_file(s_wrapped->archive("zip")),
            "application/octet-stream");
    }

    // Uploads an archive under its own file name: after serve(m_root / "many.zip"), url("plain",
    // "many.zip") leads to it. Call it before run().
    void serve(fs::path const& archive)
    {
        m_cloud.control_raw(http::HttpMethod::Put, "/__control/runtime-bundles/" + archive.filename().string(), read_file(archive),
            "application/octet-stream");
    }

    // For example, url("slow", "bundle.7z") ends in /downloads/runtime/slow/bundle.7z.
    std::string url(std::string const& variant, std::string const& name) const
    {
        return m_cloud.url("/downloads/runtime/" + variant + "/" + name);
    }
    // Holds the downloaded archive and the staging folder. The finished runtime goes to m_root /
    // "runtime" instead, so the tests can check the two places apart.
    fs::path local() const { return m_root / "local"; }

    // Runs a download to its end, recording every distinct progress seen.
    std::vector<RuntimeBundleDownloadProgress> run(std::string const& address)
    {
        std::vector<RuntimeBundleDownloadProgress> seen;
        // An EXPECT, because gtest's fatal assertions cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(start_bundle_download(m_downloads, m_config, m_progress, address, local()));
        wait_until(
            [&] {
                // This samples the progress, so a state that comes and goes between two polls is
                // not recorded. The snapshot is stored before in_progress() is tested, which makes
                // back() the final state unless the 60 seconds run out first.
                auto now = m_progress->snapshot();
                if (seen.empty() || !(seen.back() == now))
                    seen.push_back(now);
                return !now.in_progress();
            },
            60s);
        return seen;
    }

    // Pointers, so that the bundles are built and removed in the suite hooks and not during static
    // initialisation and program exit.
    static inline TempDir* s_root = nullptr;
    static inline velmora::testing::FakeRuntimeBundle* s_bundle = nullptr;
    static inline velmora::testing::FakeRuntimeBundle* s_wrapped = nullptr;
    ScopedEnv m_env;
    TempDir m_root;
    CloudFake m_cloud;
    config::AppConfig m_config;
    // The job reports through this handle while the test thread reads snapshots from it.
    DownloadProgressHandle m_progress = new_download_progress_handle();
    // Last: joined before the folders and the fake go.
    background::JobGroup m_downloads {"runtime jobs"};
};

// Covers both archive formats and a transfer of unknown size, then starts the runtime left by the
// last case to show that the installed files work together.
TEST_F(BundleDownload, InstallsARuntimeWhoseComfyUiAnswers)
{
    struct Case {
        char const* variant;
        char const* name;
        bool sized;
    };
    for (auto const& [variant, name, sized] :
        std::vector<Case> {{"slow", "bundle.7z", true}, {"unsized", "bundle.zip", false}, {"plain", "wrapped.zip", true}}) {
        SCOPED_TRACE(std::string(variant) + "/" + name);
        // Otherwise the second case would find the runtime of the first, and the checks for an
        // installed runtime would prove nothing.
        fs::remove_all(m_root / "runtime");
        auto const seen = run(url(variant, name));
        auto const last = seen.back();
        ASSERT_EQ(last.phase, "completed") << last.error.value_or("");
        EXPECT_EQ(last.message, "completed");
        EXPECT_EQ(last.percent, 100.0);
        bool saw_partial = false;
        for (auto const& step : seen) {
            if (step.phase != "downloading")
                continue;
            ASSERT_TRUE(step.percent);
            // The download phase stops at 99, so nobody is shown 100 percent while the archive has
            // yet to be unpacked.
            EXPECT_LE(*step.percent, 99.0);
            // Needs a value strictly between the two ends: 40 counts, while the starting 0 and the
            // 99 at the end do not.
            saw_partial = saw_partial || (*step.percent > 0 && *step.percent < 99);
            // Without a total size there is nothing to divide by, so the percentage is present but
            // stays at 0.
            if (!sized) {
                EXPECT_EQ(*step.percent, 0.0);
            }
        }
        // Checked for the slow variant alone, since a quick transfer can finish between two polls
        // and leave no partial value in the samples.
        if (std::string_view(variant) == "slow") {
            EXPECT_TRUE(saw_partial);
        }
        EXPECT_TRUE(is_runtime_installed(m_config.runtime));
        EXPECT_TRUE(fs::exists(m_root / "runtime" / "runtime-manifest.json"));
        // A finished install cleans up both the staging folder and the archive. The archive has a
        // fixed stem plus the extension of the case: for bundle.zip the name is
        // runtime-bundle-download.zip.
        EXPECT_FALSE(fs::exists(local() / "runtime-bundle-staging"));
        EXPECT_FALSE(
            fs::exists(local() / (std::string("runtime-bundle-download.") + (std::string_view(name).ends_with("7z") ? "7z" : "zip"))));
    }

    // The loop clears the runtime folder only at the start of a case, so the one installed from
    // wrapped.zip is still there.
    auto spec = process_manager::resolve_process_spec(m_config.runtime, {});
    ASSERT_TRUE(spec);
    auto child = process_manager::spawn_managed_process(m_config, *spec);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_TRUE(wait_until([&] { return velmora::testing::comfyui_answers(m_config.comfyui_base_url); }));
    // The check above is an EXPECT, so a server that never answers is still killed and reaped
    // here.
    child->kill(SIGKILL);
    child->wait();
}

// Each case fails at another point: the response status, a transfer cut short, the check of the
// content and the URL scheme. All of them must end in the same phase and message, with the
// difference in the error text.
TEST_F(BundleDownload, FailedRunsEndInFailed)
{
    write_file(m_root / "bad.7z", "not seven zip at all");
    struct Case {
        std::string address;
        std::string error;
    };
    for (auto const& [address, error] : std::vector<Case> {
             {url("plain", "missing.7z"), "runtime_bundle_download_http:404 Not Found"},
             {url("truncated", "bundle.7z"), "下载中断: "},
             {url("html", "bundle.7z"),
                 "文件不是有效的 7z 压缩包（可能下载到了错误页面）: " + (local() / "runtime-bundle-download.7z").string()},
             {"file://" + (m_root / "bad.7z").string(), "runtime_bundle_download_failed:only http and https addresses are fetched"},
         }) {
        SCOPED_TRACE(address);
        auto const last = run(address).back();
        EXPECT_EQ(last.phase, "failed");
        EXPECT_EQ(last.message, "install_failed");
        ASSERT_TRUE(last.error);
        // Only the beginning is compared, which leaves the reason after the colon open for the
        // interrupted transfer.
        EXPECT_TRUE(last.error->starts_with(error)) << *last.error;
        EXPECT_FALSE(is_runtime_installed(m_config.runtime));
        EXPECT_FALSE(fs::exists(local() / "runtime-bundle-staging"));
        EXPECT_FALSE(fs::exists(local() / "runtime-bundle-download.7z"));
    }
}

// The archives hit a limit at different stages: the free space check before the download or before
// extraction, a write during either, and the declared size of an entry. Whatever the stage, the
// job has to give back all the space it took.
TEST_F(BundleDownload, AFailedInstallOnAFullDiskLeavesItEmpty)
{
    // Local to the test body, so it is unmounted before the fixture removes m_root.
    SmallDisk const disk(local(), "size=4m");
    if (disk.mount_error != 0)
        GTEST_SKIP() << "no tmpfs to fill: " << std::strerror(disk.mount_error);
    // Taken while the disk is still empty. Each case must return to exactly this figure, which
    // also catches a file that was deleted but is still held open.
    auto const free_bytes = fs::space(local()).available;
    // big.bin declares 1000 bytes and expands to 16 MiB; the 2000 one-byte
    // files of many.zip declare 2000 bytes and take a page of the disk each.
    make_zip(m_root / "lying.zip", {{"big.bin", {{"zeros", 16 * kMebibyte}}}}, {{"big.bin", 1000}});
    nlohmann::json many;
    // Names run from files/0000.txt to files/1999.txt. With 4 KiB pages the disk has 1024 of them,
    // so the files cannot all fit although their 2000 declared bytes do.
    for (int number = 0; number < 2000; ++number)
        many[fmt::format("files/{:04}.txt", number)] = "x";
    make_zip(m_root / "many.zip", many);
    // Each entry of 3 MiB would fit the 4 MiB disk alone; it is the sum, 6291456 bytes, that does
    // not. Zeros compress well, so the archive itself downloads without trouble.
    make_zip(m_root / "zeros.zip", {{"a.bin", {{"zeros", 3 * kMebibyte}}}, {"b.bin", {{"zeros", 3 * kMebibyte}}}});
    std::string noise(6 * kMebibyte, '\0');
    // The fixed seed gives the same bytes in each run. They need not form a zip, because both
    // noise.zip cases fail before extraction.
    std::mt19937 random(7);
    for (auto& byte : noise)
        byte = static_cast<char>(random());
    write_file(m_root / "noise.zip", noise);
    for (auto name : {"lying.zip", "many.zip", "zeros.zip", "noise.zip"})
        serve(m_root / name);

    auto const staging = local() / "runtime-bundle-staging";
    struct Case {
        char const* variant;
        char const* name;
        std::string error;
        // Stays empty where the beginning of the error says enough; the ends_with check then holds
        // for any text. many.zip needs it because the number of the file that fails is left open
        // between the two parts.
        std::string ending = {};
    };
    // noise.zip comes twice: with a known size the shortage is found before the transfer, and
    // without one it shows only when a write fails.
    for (auto const& [variant, name, error, ending] :
        std::vector<Case> {
            {"plain", "lying.zip", "extraction stopped: entry big.bin expands past the 1000 bytes it declares"},
            {"plain", "many.zip", "failed to extract " + (staging / "files").string() + "/", ": No space left on device"},
            {"plain", "zeros.zip", "runtime_bundle_write_failed:not enough free space in " + staging.string() + ": 6291456 bytes needed, "},
            {"plain", "noise.zip", "runtime_bundle_write_failed:not enough free space in " + local().string() + ": 6291456 bytes needed, "},
            {"unsized", "noise.zip", "runtime_bundle_write_failed:No space left on device"},
        }) {
        SCOPED_TRACE(std::string(variant) + "/" + name);
        auto const last = run(url(variant, name)).back();
        EXPECT_EQ(last.phase, "failed");
        ASSERT_TRUE(last.error);
        EXPECT_TRUE(last.error->starts_with(error)) << *last.error;
        EXPECT_TRUE(last.error->ends_with(ending)) << *last.error;
        EXPECT_TRUE(fs::is_empty(local()));
        EXPECT_EQ(fs::space(local()).available, free_bytes);
    }
}

TEST_F(BundleDownload, OneRunAtATime)
{
    // The slow variant keeps the first run busy while the second start is tried.
    ASSERT_TRUE(start_bundle_download(m_downloads, m_config, m_progress, url("slow", "bundle.7z"), local()));
    // Read straight after the start returns: the phase must already be "downloading", so a caller
    // who asks at once sees a run in progress.
    auto const running = m_progress->snapshot();
    // The refused start is handed the same progress handle and must not reset it, as it still
    // belongs to the first run.
    auto second = start_bundle_download(m_downloads, m_config, m_progress, url("plain", "bundle.7z"), local());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "runtime_bundle_already_in_progress");
    EXPECT_TRUE(m_progress->snapshot().in_progress());
    EXPECT_EQ(running.phase, "downloading");
    ASSERT_TRUE(wait_until([&] { return !m_progress->snapshot().in_progress(); }, 60s));
    EXPECT_EQ(m_progress->snapshot().phase, "completed");
    // A finished run allows the next one.
    EXPECT_EQ(run(url("plain", "bundle.7z")).back().phase, "completed");
}

TEST_F(BundleDownload, AStopRequestEndsTheDownload)
{
    ASSERT_TRUE(start_bundle_download(m_downloads, m_config, m_progress, url("slow", "bundle.7z"), local()));
    // Waits for the first bytes, so that the stop meets a transfer under way and not a job that
    // has yet to begin.
    ASSERT_TRUE(wait_until([&] { return m_progress->snapshot().percent.value_or(0) > 0; }, 30s));
    // The job has ended once this returns, so the snapshot below is final and needs no polling.
    EXPECT_EQ(m_downloads.stop_and_join(), 1u);
    auto const stopped = m_progress->snapshot();
    EXPECT_EQ(stopped.phase, "failed");
    ASSERT_TRUE(stopped.error);
    EXPECT_TRUE(stopped.error->ends_with(http::kTransferStopped)) << *stopped.error;
    EXPECT_FALSE(is_runtime_installed(m_config.runtime));
}

// The cases fix the order of the search: staging itself comes first, velmora-runtime-macos goes
// before a-nested although it sorts later, and real is chosen over the bundle inside __MACOSX.
// Four levels down, as in a/b/c/d, is still found; five is not.
TEST(BundleRoot, SearchOrderAndDepth)
{
    TempDir root;
    auto const runtime = velmora::testing::runtime_test_config(root.path(), 1).runtime;
    // Two empty files make a folder count as a bundle: the python where the config expects it, and
    // comfyui/main.py.
    auto make_bundle_at = [&](fs::path const& folder) {
        write_file(expected_python_path(folder, runtime), "");
        write_file(folder / "comfyui" / "main.py", "");
    };
    struct Case {
        std::vector<std::string> bundles;
        std::vector<std::string> other_folders;
        // Empty: no root.
        std::string expected;
    };
    for (auto const& [bundles, others, expected] : std::vector<Case> {
             {{"."}, {"zz"}, "."},
             {{"a-nested", "velmora-runtime-macos"}, {}, "velmora-runtime-macos"},
             {{"__MACOSX/inner", "real"}, {}, "real"},
             {{"a/b/c/d"}, {}, "a/b/c/d"},
             {{"a/b/c/d/e"}, {}, ""},
             {{}, {}, ""},
         }) {
        auto const staging = root / "staging";
        // A bundle left by an earlier case could be found in place of the current one.
        fs::remove_all(staging);
        fs::create_directories(staging);
        for (auto const& bundle : bundles)
            make_bundle_at(staging / bundle);
        for (auto const& other : others)
            fs::create_directories(staging / other);
        auto found = resolve_bundle_root(staging, runtime);
        if (expected.empty()) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().message, "runtime_bundle_layout_invalid");
            continue;
        }
        ASSERT_TRUE(found) << found.error().message;
        // Paths compare by their parts, so staging / "." would differ from staging even though
        // both name the same folder.
        EXPECT_EQ(*found, expected == "." ? staging : staging / expected);
    }
}

// The prompt needs a known URL, a runtime that is not installed, and neither the setting nor the
// guide switch asking to skip. Either switch makes skipped true; a missing URL turns off the
// prompt without counting as skipped.
TEST(SetupState, PromptOnlyWhenNothingSaysOtherwise)
{
    TempDir root;
    auto const runtime = velmora::testing::runtime_test_config(root.path(), 1).runtime;
    // A fresh progress has no run in it, which is why download_in_progress is false in all cases.
    DownloadProgress progress;
    struct Case {
        bool skipped_setting;
        bool skip_guide;
        std::optional<std::string> url;
        bool needs_prompt;
        bool skipped;
    };
    for (auto const& [skipped_setting, skip_guide, url, needs_prompt, skipped] : std::vector<Case> {
             {false, false, "https://cdn/bundle.7z", true, false},
             {true, false, "https://cdn/bundle.7z", false, true},
             {false, true, "https://cdn/bundle.7z", false, true},
             {false, false, std::nullopt, false, false},
         }) {
        auto const state = evaluate_setup_state(runtime, skipped_setting, skip_guide, url, progress);
        EXPECT_EQ(state.needs_prompt, needs_prompt);
        EXPECT_EQ(state.skipped, skipped);
        EXPECT_FALSE(state.installed);
        EXPECT_EQ(state.download_url, url);
        EXPECT_EQ(state.platform, "linux-x86_64");
        EXPECT_FALSE(state.download_in_progress);
    }
    // These two files make the runtime count as installed. The calls below repeat the inputs of
    // the first case, which did prompt, so the installed runtime alone makes the difference.
    write_file(runtime.default_python_path(), "");
    write_file(runtime.default_comfyui_main_path(), "");
    EXPECT_FALSE(evaluate_setup_state(runtime, false, false, "https://cdn/bundle.7z", progress).needs_prompt);
    EXPECT_TRUE(evaluate_setup_state(runtime, false, false, "https://cdn/bundle.7z", progress).installed);
}

} // namespace
} // namespace velmora::infra::runtime::bundle_installer
