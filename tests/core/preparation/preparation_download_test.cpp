/*
 * Exercises the download of model files: the address check, the temporary name, retries,
 * cancellation and the order of sources. The fixture serves one file of 200000 bytes from a local
 * fake server and sends downloads through download_and_install, recording each progress report.
 * Scripts on the server make it fail, cut the body short or send it slowly. The number of requests
 * it has seen then shows how many attempts were made.
 */
#include "core/preparation/preparation_download.h"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/preparation_progress.h"
#include "support/file_server_fake.h"
#include "support/prompt_bound.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using velmora::testing::error_of;
using velmora::testing::FileServerFake;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Keeps the regular number of attempts, so the request counts below hold for real downloads, and
// shortens only the pause between them.
DownloadOptions const kQuickRetries {.attempts = kDownloadAttempts, .pause = std::chrono::milliseconds(20)};

class PreparationDownload : public ::testing::Test {
protected:
    PreparationDownload() { write_file(m_served / "model.bin", m_bytes); }

    AppResult<void> download(std::string const& url, fs::path const& target)
    {
        return download_and_install(
            url, target,
            [this](std::uint64_t received, std::optional<std::uint64_t> total) -> AppResult<void> {
                m_reports.emplace_back(received, total);
                return {};
            },
            kQuickRetries);
    }

    // The order of these members matters: m_served is built from m_folder, and m_server from
    // m_served. The constructor body writes model.bin after all of them are ready.
    TempDir m_folder;
    fs::path m_served = m_folder / "served";
    std::string m_bytes = std::string(200000, 'm');
    FileServerFake m_server {m_served};
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> m_reports;
};

TEST_F(PreparationDownload, addresses_are_checked_before_anything_is_sent)
{
    struct Case {
        std::string value;
        std::string error;
    };
    for (auto const& c : std::vector<Case> {
             {"  ", "download source URL is empty"},
             {" <MODEL_URL> ", "download source is still a placeholder, please replace it with a real URL: <MODEL_URL>"},
             {"HTTPS://example.com/a", "download source must be an absolute http(s) URL, got: HTTPS://example.com/a"},
             {"models/a.bin", "download source must be an absolute http(s) URL, got: models/a.bin"},
             {"https:///a", "invalid download URL (https:///a): no host"},
             {"https://example.com/a b", "invalid download URL (https://example.com/a b): blank or control character"},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(error_of(validate_download_url(c.value)), c.error);
    }
    EXPECT_EQ(validate_download_url("  https://example.com/a  ").value(), "https://example.com/a");
    // The same check guards the whole download: the placeholder gives its error and the server
    // sees no request.
    EXPECT_EQ(error_of(download("<x>", m_folder / "models/a.bin")), fmt::format(fmt::runtime(kDownloadUrlPlaceholder), "<x>"));
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(PreparationDownload, temporary_names_add_part_to_the_extension)
{
    EXPECT_EQ(temporary_download_path("/m/model.safetensors"), "/m/model.safetensors.part");
    EXPECT_EQ(temporary_download_path("/m/model"), "/m/model.part");
    // The byte \xff is not valid UTF-8, so this extension is dropped and the name ends up like one
    // without an extension.
    EXPECT_EQ(temporary_download_path("/m/model.\xff"), "/m/model.part");
}

TEST_F(PreparationDownload, streams_to_the_temporary_file_and_renames_it_whole)
{
    // Neither models nor sub exists yet, so the install has to create the parent folders too.
    auto const target = m_folder / "models/sub/model.bin";
    ASSERT_TRUE(download(" " + m_server.url("/model.bin") + " ", target).has_value());
    EXPECT_EQ(read_file(target), m_bytes);
    EXPECT_FALSE(fs::exists(temporary_download_path(target)));
    ASSERT_FALSE(m_reports.empty());
    EXPECT_EQ(m_reports.back(), std::pair(std::uint64_t(m_bytes.size()), std::optional<std::uint64_t>(m_bytes.size())));
    // Each report must be greater than the one before; a repeated count would fail as well.
    for (std::size_t i = 1; i < m_reports.size(); ++i)
        EXPECT_LT(m_reports[i - 1].first, m_reports[i].first);
}

TEST_F(PreparationDownload, retries_twice_then_gives_the_last_error)
{
    // Two failures use up the first two of three attempts, so the third delivers the file.
    m_server.script("/model.bin", {.fail_times = 2});
    auto const target = m_folder / "model.bin";
    ASSERT_TRUE(download(m_server.url("/model.bin"), target).has_value()) << "the third attempt succeeds";
    EXPECT_EQ(m_server.requests().size(), 3u);
    EXPECT_EQ(read_file(target), m_bytes);

    m_server.script("/model.bin", {.fail_times = 5, .status = 500});
    auto const failed = download(m_server.url("/model.bin"), m_folder / "other.bin");
    EXPECT_EQ(error_of(failed),
        fmt::format("download request failed for {0}: HTTP status 500 Internal Server Error for url ({0})", m_server.url("/model.bin")));
    // The server counts over both downloads: three requests from the first and three more from
    // this one, whose five scripted failures outlast its attempts.
    EXPECT_EQ(m_server.requests().size(), 6u);
    EXPECT_FALSE(fs::exists(m_folder / "other.bin"));
}

TEST_F(PreparationDownload, a_body_shorter_than_announced_never_counts_as_installed)
{
    // No request fails outright, but each body ends ten bytes early. That counts as a failed
    // attempt, so it is retried until all three are used.
    m_server.script("/model.bin", {.fail_times = 0, .short_by = 10});
    auto const target = m_folder / "model.bin";
    auto const result = download(m_server.url("/model.bin"), target);
    EXPECT_TRUE(error_of(result).starts_with("failed to read download body: ")) << error_of(result);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(PreparationDownload, a_cancellation_ends_the_download_within_one_read)
{
    // The first piece comes at once; the other nineteen would take minutes.
    m_server.script("/model.bin", {.trickle_bytes = 10000, .trickle_delay_ms = 10000});
    int reads_after_cancel = 0;
    bool canceled = false;
    auto const started = std::chrono::steady_clock::now();
    // Calls the lower step directly with its own callback, because the fixture's callback never
    // cancels.
    auto const result = download_to_file(
        m_server.url("/model.bin"), m_folder / "model.bin.part",
        [&](std::uint64_t received, std::optional<std::uint64_t>) -> AppResult<void> {
            // Checked before canceled is set, so the report that triggers the cancel is not
            // counted. At 10000 bytes the count stays 0; one more report would make it 1.
            if (canceled)
                ++reads_after_cancel;
            if (received >= 10000)
                canceled = true;
            if (canceled)
                return app_error(std::string(kPreparationCanceled));
            return {};
        },
        kQuickRetries);
    EXPECT_EQ(error_of(result), kPreparationCanceled);
    EXPECT_EQ(reads_after_cancel, 0);
    EXPECT_EQ(m_server.requests().size(), 1u) << "no further attempt";
    // Waiting for the other nineteen pieces at ten seconds each would take 190 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, velmora::testing::kPromptBound);
}

TEST(PreparationSources, ascending_priority_then_unprioritised_in_manifest_order)
{
    // c and d share priority 1 and keep their listed order, a follows with 2, and b goes last
    // because it has no priority, although it is listed second.
    std::vector<products::DownloadSource> const sources {
        {"direct", "a", 2, {}, {}}, {"direct", "b", {}, {}, {}}, {"direct", "c", 1, {}, {}}, {"direct", "d", 1, {}, {}}};
    std::vector<std::string> order;
    for (auto const& source : in_source_order(sources))
        order.push_back(source.value);
    EXPECT_EQ(order, (std::vector<std::string> {"c", "d", "a", "b"}));
}

} // namespace
} // namespace velmora::core::preparation
