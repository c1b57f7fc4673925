/*
 * Exercises the naming, allocation and download of cached inspiration media against a temporary
 * workspace and a fake HTTP server. A suggested name is cleaned and stamped with a millisecond
 * time, and the result lands in `.cache/inspirations` below the workspace. The first fixture
 * leaves the workspace unset so that tests can observe the errors for that state, while the second
 * sets it and adds the server. Checks on the stamp rely on the start time recorded when the
 * fixture is built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "api/inspiration.h"
#include "api/paths.h"
#include "infra/db/database.h"
#include "infra/db/db_test_support.h"
#include "support/cloud_fake.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::paths {
namespace {

namespace fs = std::filesystem;
using velmora::testing::CloudFake;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;
using velmora::testing::db::is_ok;

// Throws when the folder does not exist, so a test that expects an empty list also needs the cache
// folder to have been created. Iteration order is unspecified, so callers compare at most one
// entry or a count.
std::vector<fs::path> files_in(fs::path const& folder)
{
    std::vector<fs::path> files;
    for (auto const& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

TEST(InspirationCacheFileName, cleans_the_name_and_stamps_it)
{
    struct Case {
        std::string_view suggested;
        std::string_view name;
    };
    // The stamp goes before the last dot, so "photo.final.jpg" becomes "photo.final_1700.jpg". A
    // leading dot starts no extension, which is why ".hidden" gets the stamp at its end. Names
    // made only of spaces and dots have nothing left after cleaning and fall back to
    // "inspiration".
    for (auto const& [suggested, name] : {
             Case {"a/b.mp4", "a_b_1700.mp4"},
             Case {"photo.final.jpg", "photo.final_1700.jpg"},
             Case {".hidden", ".hidden_1700"},
             Case {" . . ", "inspiration_1700"},
             Case {"", "inspiration_1700"},
             Case {" 模特图.jpg ", "模特图_1700.jpg"},
             Case {"noext", "noext_1700"},
         }) {
        EXPECT_EQ(inspiration_cache_file_name(suggested, 1700), name) << suggested;
    }
}

class InspirationCache : public velmora::testing::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The folder is created but not entered in the settings, so a test starts without a
        // configured workspace until it calls use_workspace().
        fs::create_directories(m_root / "ws");
    }

    // A failed ASSERT here returns from this helper only; the calling test carries on with its
    // next line.
    void use_workspace() const { ASSERT_TRUE(is_ok(m_settings->set_workspace_directory((m_root / "ws").string()))); }
    fs::path cache() const { return m_root / "ws" / ".cache" / "inspirations"; }
    core::AppResult<std::string> download(std::string url, std::string name = "pic.png", DownloadLimits limits = {}) const
    {
        return download_inspiration_media_within(*m_settings, {std::move(url), std::move(name)}, limits);
    }
    // Asserts `path` is "<cache>/<stem>_<stamp><extension>" with a stamp of
    // this test's time; returns the stamp.
    std::int64_t stamp_of(fs::path const& path, std::string const& stem, std::string const& extension) const
    {
        EXPECT_EQ(path.parent_path(), cache());
        std::smatch match;
        // The match keeps iterators into this string, so it must be a named variable that outlives
        // the use of match[1].
        auto const name = path.filename().string();
        // Stem and extension are inserted into the pattern unescaped, so callers pass "\\.png" to
        // match a literal dot.
        if (!std::regex_match(name, match, std::regex(stem + "_([0-9]+)" + extension))) {
            ADD_FAILURE() << name;
            return 0;
        }
        auto const stamp = std::stoll(match[1]);
        EXPECT_GE(stamp, m_started);
        // The extra second leaves room for a name moved forward past taken stamps, such as the 500
        // ms of them in taken_name_is_never_overwritten.
        EXPECT_LE(stamp, infra::db::current_time_ms() + 1000);
        return stamp;
    }

    // Set while the fixture is constructed, before SetUp and the test body, which makes it a lower
    // bound for stamps taken in the test.
    std::int64_t m_started = infra::db::current_time_ms();
};

TEST_F(InspirationCache, allocate_creates_the_folder_but_no_file)
{
    use_workspace();
    auto const first = allocate_inspiration_cache_file(*m_settings, {"模特图.jpg"});
    ASSERT_TRUE(is_ok(first));
    // Allocation leaves no file to mark the first name as taken, so two calls within the same
    // millisecond could return the same path.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto const second = allocate_inspiration_cache_file(*m_settings, {"模特图.jpg"});
    ASSERT_TRUE(is_ok(second));

    stamp_of(*first, "模特图", "\\.jpg");
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(fs::is_directory(cache()));
    EXPECT_TRUE(files_in(cache()).empty());
}

TEST_F(InspirationCache, workspace_must_be_set_and_be_a_folder)
{
    EXPECT_EQ(error_of(allocate_inspiration_cache_file(*m_settings, {"a.png"})), kWorkspaceNotConfigured);
    // The address is well formed, so it passes the address check and the missing workspace is what
    // gets reported.
    EXPECT_EQ(error_of(download("http://127.0.0.1:9/a.png")), kWorkspaceNotConfigured);
    // The address is judged before the workspace.
    EXPECT_EQ(error_of(download("ftp://example.com/a.png")), kInspirationUrlInvalid);

    write_file(m_root / "file", "x");
    ASSERT_TRUE(is_ok(m_settings->set_workspace_directory((m_root / "file").string())));
    EXPECT_EQ(error_of(allocate_inspiration_cache_file(*m_settings, {"a.png"})), kWorkspaceInvalid);
}

TEST_F(InspirationCache, cache_folder_that_cannot_be_created_is_reported)
{
    // A regular file sits where a parent folder of the cache is needed. The workspace itself is
    // valid, so the failure comes from creating the folder and carries the system's text.
    write_file(m_root / "ws" / ".cache", "a file where the folder belongs");
    use_workspace();
    EXPECT_EQ(error_of(allocate_inspiration_cache_file(*m_settings, {"a.png"})),
        fmt::format(fmt::runtime(kCreateInspirationCacheFailed), std::make_error_code(std::errc::not_a_directory).message()));
}

TEST_F(InspirationCache, only_lower_case_http_addresses_are_downloaded)
{
    use_workspace();
    for (auto const* url : {"", "   ", "HTTP://example.com/a.png", "Https://example.com/a.png", "ftp://example.com/a.png",
             "file:///etc/passwd", "//example.com/a.png"}) {
        EXPECT_EQ(error_of(download(url)), kInspirationUrlInvalid) << url;
    }
}

class InspirationDownload : public InspirationCache {
protected:
    void SetUp() override
    {
        InspirationCache::SetUp();
        use_workspace();
    }

    CloudFake m_cloud;
};

TEST_F(InspirationDownload, stores_the_body_in_a_new_cache_file)
{
    // The explicit length keeps the NUL byte: eight signature bytes, the NUL and six letters make
    // 15. Without it the string would end after eight.
    std::string const bytes("\x89PNG\r\n\x1a\n\0binary", 15);
    m_cloud.control_raw(infra::http::HttpMethod::Put, "/__control/media/item.png", bytes, "image/png");

    // The whitespace around the address, including the ideographic space, must be trimmed before
    // the request. The slash in the name becomes an underscore, so no subfolder is made.
    auto const path = download(" \t" + m_cloud.url("/media/inspirations/item.png") + "\u3000", "a/b.png");

    ASSERT_TRUE(is_ok(path));
    stamp_of(*path, "a_b", "\\.png");
    EXPECT_EQ(read_file(*path), bytes);
    // The exact list also shows that no temporary file stays next to the result.
    EXPECT_EQ(files_in(cache()), std::vector<fs::path> {fs::path(*path)});

    auto const requests = m_cloud.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/media/inspirations/item.png");
    EXPECT_EQ(requests[0]["headers"]["user-agent"], kInspirationDownloadUserAgent);
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
    EXPECT_FALSE(requests[0]["headers"].contains("x-locale"));
}

TEST_F(InspirationDownload, empty_body_gives_an_empty_file)
{
    m_cloud.script({{"path", "/media/inspirations/empty.mp4"}, {"status", 200}, {"body", ""}});
    auto const path = download(m_cloud.url("/media/inspirations/empty.mp4"), "clip.mp4");
    ASSERT_TRUE(is_ok(path));
    stamp_of(*path, "clip", "\\.mp4");
    EXPECT_EQ(fs::file_size(*path), 0u);
}

TEST_F(InspirationDownload, failures_leave_no_file_behind)
{
    m_cloud.script({{"path", "/media/inspirations/truncated.png"}, {"status", 200}, {"body", std::string(4096, 'x')}, {"truncateAt", 100}});
    m_cloud.script({{"path", "/media/inspirations/dropped.png"}, {"close", true}});
    m_cloud.script({{"path", "/media/inspirations/error.png"}, {"status", 500}, {"body", "oops"}});

    struct Case {
        std::string url;
        std::string error_start;
    };
    // The truncated answer gets as far as its body and fails with the reading message. The dropped
    // connection and the unreachable port fail with the download message, and a bad status is
    // reported by its number.
    for (auto const& [url, error_start] : {
             Case {m_cloud.url("/media/inspirations/missing.png"), fmt::format(fmt::runtime(kDownloadInspirationStatus), 404)},
             Case {m_cloud.url("/media/inspirations/error.png"), fmt::format(fmt::runtime(kDownloadInspirationStatus), 500)},
             Case {m_cloud.url("/media/inspirations/truncated.png"), "读取灵感媒体内容失败: "},
             Case {m_cloud.url("/media/inspirations/dropped.png"), "下载灵感媒体失败: "},
             Case {"http://127.0.0.1:9/unreachable.png", "下载灵感媒体失败: "},
         }) {
        auto const result = download(url);
        ASSERT_FALSE(result.has_value()) << url;
        EXPECT_TRUE(result.error().message.starts_with(error_start)) << result.error().message;
        EXPECT_GT(result.error().message.size(), error_start.size() - 1) << url;
    }
    EXPECT_TRUE(files_in(cache()).empty());
}

TEST_F(InspirationDownload, body_over_the_size_cap_is_refused)
{
    // The message names the cap of 200000, not the 300000 bytes requested.
    auto const result = download(m_cloud.url("/media/blob?size=300000"), "big.bin", DownloadLimits {.max_bytes = 200000});
    EXPECT_EQ(error_of(result), fmt::format(fmt::runtime(kInspirationTooLarge), 200000));
    EXPECT_TRUE(files_in(cache()).empty());

    // The cap is inclusive: a body of exactly 200000 bytes is stored.
    auto const fits = download(m_cloud.url("/media/blob?size=200000"), "big.bin", DownloadLimits {.max_bytes = 200000});
    ASSERT_TRUE(is_ok(fits));
    EXPECT_EQ(fs::file_size(*fits), 200000u);
}

TEST_F(InspirationDownload, taken_name_is_never_overwritten)
{
    // Every name the next 500 ms could give is taken already.
    auto const now = infra::db::current_time_ms();
    for (std::int64_t stamp = now; stamp < now + 500; ++stamp)
        write_file(cache() / inspiration_cache_file_name("pic.png", stamp), "old");

    auto const path = download(m_cloud.url("/media/inspirations/demo-1.png"));

    ASSERT_TRUE(is_ok(path));
    // The stamps from now to now + 499 are taken, so the first one that can be free is now + 500.
    EXPECT_GE(stamp_of(*path, "pic", "\\.png"), now + 500);
    EXPECT_EQ(read_file(*path).substr(0, 4), "\x89PNG");
    for (auto const& file : files_in(cache())) {
        if (file != fs::path(*path)) {
            EXPECT_EQ(read_file(file), "old") << file;
        }
    }
}

TEST_F(InspirationDownload, simultaneous_downloads_get_distinct_files)
{
    // Sized before the threads start, so each thread assigns its own element and no reallocation
    // moves the elements under them.
    std::vector<core::AppResult<std::string>> results(6);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = download(m_cloud.url("/media/inspirations/demo-2.png")); });
    // Results may be read only after the joins, since the threads write them without a lock.
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> paths;
    for (auto const& result : results) {
        ASSERT_TRUE(is_ok(result));
        paths.insert(*result);
    }
    // Six different paths and six files on disk together rule out two downloads sharing a name or
    // one replacing another's file.
    EXPECT_EQ(paths.size(), results.size());
    EXPECT_EQ(files_in(cache()).size(), results.size());
}

} // namespace
} // namespace velmora::api::paths
