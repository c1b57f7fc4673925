/*
 * Covers the steps between a cloud reply and saved files: removing duplicate artifacts, recording
 * remote URLs in a task's output, reading the square padding of an input, and downloading with
 * retries. The first three are checked on JSON values in memory. The download test runs against a
 * local fake server with scripted replies and compares request counts, waits, log messages and
 * final errors.
 */
#include "core/cloud_artifacts/artifact_download.h"
#include "core/cloud_artifacts/remote_artifacts.h"
#include "core/cloud_artifacts/square_pad_layout.h"

#include <gtest/gtest.h>

#include "products/catalog_test_support.h"
#include "support/comfyui_fake.h"
#include "support/temp_dir.h"

using namespace velmora::core;
using namespace velmora::core::cloud_artifacts;
using image_square_pad::SquarePadMeta;
using namespace std::chrono_literals;

namespace {

Task task_with(std::string product_type, nlohmann::json input)
{
    Task task;
    task.id = "task-1";
    task.product_type = std::move(product_type);
    task.input = std::move(input);
    return task;
}

nlohmann::json artifact(std::string url) { return {{"url", std::move(url)}}; }

} // namespace

TEST(RemoteArtifacts, dedupe_keys_on_the_url_before_its_query)
{
    // Two entries are duplicates when their URLs agree up to the question mark, so ?x=2 repeats
    // ?x=1. A different letter case or a fragment makes a new key, and entries without a URL or
    // with a data: URL are kept even when equal.
    std::vector<nlohmann::json> const artifacts {
        artifact("https://h/a.png?x=1"),
        artifact("https://h/a.png?x=2"),
        artifact(" https://h/A.png "),
        artifact("https://h/a.png#f"),
        nlohmann::json {{"kind", "image"}},
        nlohmann::json {{"kind", "image"}},
        artifact("data:image/png;x"),
        artifact("data:image/png;x"),
        artifact("HTTPS://h/a.png"),
    };
    auto const kept = dedupe_artifacts_by_http_url(artifacts);
    // Only index 1 is missing. The others keep their order and original text, including the blanks
    // around the URL in index 2.
    std::vector<nlohmann::json> const expected {
        artifacts[0], artifacts[2], artifacts[3], artifacts[4], artifacts[5], artifacts[6], artifacts[7], artifacts[8]};
    EXPECT_EQ(kept, expected);
}

TEST(RemoteArtifacts, remote_merge_records_http_artifacts_as_assets)
{
    nlohmann::json output = {{"primaryPath", "/kept"}};
    // The data: entry is skipped and the second 2.png repeats the first, which leaves two assets.
    // The kind is trimmed and lower-cased and defaults to image; the role from the reply is
    // replaced by additional.
    nlohmann::json const reply = {{"output",
        {{"artifacts",
            {artifact("data:x"), {{"url", " https://h/1.mp4 "}, {"kind", " VIDEO "}, {"role", "primary"}}, artifact("https://h/2.png"),
                artifact("https://h/2.png?again")}}}}};
    merge_remote_artifact_urls_from_response(output, reply);
    nlohmann::json const first = {{"type", "video"}, {"url", "https://h/1.mp4"}, {"role", "additional"}, {"sourceUrl", "https://h/1.mp4"}};
    nlohmann::json const second = {{"type", "image"}, {"url", "https://h/2.png"}, {"role", "additional"}, {"sourceUrl", "https://h/2.png"}};
    // primaryPath was there before the merge and must survive it.
    EXPECT_EQ(output,
        (nlohmann::json {{"primaryPath", "/kept"}, {"primaryAsset", first}, {"assets", {first, second}}, {"assetCount", 2},
            {"message", kRemoteResultsMessage}}));

    // Without an HTTP artifact the output must stay as it was, with no message and no zero count
    // added.
    for (auto const& unchanged_reply : {nlohmann::json {{"output", {{"artifacts", nlohmann::json::array()}}}},
             nlohmann::json {{"output", {{"artifacts", {artifact("data:x")}}}}}, nlohmann::json {{"status", "done"}}}) {
        nlohmann::json same = {{"a", 1}};
        merge_remote_artifact_urls_from_response(same, unchanged_reply);
        EXPECT_EQ(same, (nlohmann::json {{"a", 1}})) << unchanged_reply.dump();
    }
    // A snapshot that is not an object is left alone instead of being turned into one.
    nlohmann::json not_object = nlohmann::json::array();
    merge_remote_http_artifacts_into_snapshot(not_object, {artifact("https://h/x")});
    EXPECT_EQ(not_object, nlohmann::json::array());
}

TEST(SquarePadLayout, read_from_the_input_of_padded_products_only)
{
    // The numbers fit together: 600 rows plus 100 above and 100 below make the 800 square.
    nlohmann::json const full
        = {{"original_width", 800}, {"original_height", 600}, {"pad_x", 0}, {"pad_y", 100}, {"square_size", 800}, {"applied", true}};
    // merge_patch removes a member whose patch value is null, which is how one case drops applied
    // altogether.
    auto with = [&](nlohmann::json const& patch) {
        auto pad = full;
        pad.merge_patch(patch);
        return task_with("cloud.content_erase", {{"square_pad", pad}});
    };
    struct Case {
        std::string name;
        Task task;
        std::optional<SquarePadMeta> expected;
    };
    // The square and original sizes must be positive whole numbers, or there is no layout at all;
    // a bad pad merely becomes 0. Of the values tried, only a real JSON false turns applied off,
    // so the text "false" and a missing value both give true.
    std::vector<Case> const cases {
        {"complete", with(nlohmann::json::object()), SquarePadMeta {800, 600, 0, 100, 800, true}},
        {"other product", task_with("cloud.other", {{"square_pad", full}}), std::nullopt},
        {"text applied counts as true", with({{"applied", "false"}}), SquarePadMeta {800, 600, 0, 100, 800, true}},
        {"applied false", with({{"applied", false}}), SquarePadMeta {800, 600, 0, 100, 800, false}},
        {"missing applied", with({{"applied", nullptr}}), SquarePadMeta {800, 600, 0, 100, 800, true}},
        {"zero square", with({{"square_size", 0}}), std::nullopt},
        {"negative width", with({{"original_width", -1}}), std::nullopt},
        {"fractional height", with({{"original_height", 1.5}}), std::nullopt},
        {"bad pads become 0", with({{"pad_x", -3}, {"pad_y", 2.5}}), SquarePadMeta {800, 600, 0, 0, 800, true}},
        {"not an object", task_with("cloud.batch_variant_replace", {{"square_pad", "x"}}), std::nullopt},
    };
    for (auto const& [name, task, expected] : cases)
        EXPECT_EQ(square_pad_layout_from_task(task), expected) << name;
}

TEST(ArtifactDownload, retries_with_doubling_waits_then_gives_the_last_error)
{
    velmora::testing::TempDir folder;
    velmora::testing::ComfyUiFake server(folder / "server");
    auto const client = velmora::infra::http::HttpClient::build(velmora::infra::http::cloud_api_profile(), "{}").value();
    // Four failures and then a success use up all five attempts, with a wait after each failure.
    for (int i = 0; i < 4; ++i)
        server.script("/artifact", 503, "busy");
    server.script("/artifact", 200, "body bytes", "image/png");
    velmora::testing::catalog::LogCapture log(kTargetCloudArtifacts);
    auto const start = std::chrono::steady_clock::now();
    auto body = download_cloud_artifact_body(client, server.base_url() + "/artifact", 10ms);
    auto const waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(body.has_value()) << body.error().message;
    EXPECT_EQ(*body, "body bytes");
    // Sleeping may overrun, so the total wait is checked against a lower bound only.
    EXPECT_GE(waited, 150ms); // 10 + 20 + 40 + 80
    EXPECT_EQ(server.requests_to("/artifact").size(), 5u);
    auto const warnings = log.messages_containing("cloud artifact download attempt");
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0],
        "cloud artifact download attempt 1/5 failed (retry in 10ms): download failed: HTTP status 503 "
        "Service Unavailable for url ("
            + server.base_url() + "/artifact)");
    EXPECT_TRUE(warnings[3].starts_with("cloud artifact download attempt 4/5 failed (retry in 80ms): "));

    // Five different statuses, 404 to 408, show whose error is returned: the message must name
    // 408, the last attempt's.
    for (int i = 0; i < 5; ++i)
        server.script("/gone", 404 + i, "");
    auto failed = download_cloud_artifact_body(client, server.base_url() + "/gone", 1ms);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "download failed: HTTP status 408 Request Timeout for url (" + server.base_url() + "/gone)");

    // A body that breaks off is retried like an error status, hence the five requests expected
    // below.
    for (int i = 0; i < 5; ++i)
        server.script_broken_body("/cut", "partial", 64);
    auto cut = download_cloud_artifact_body(client, server.base_url() + "/cut", 1ms);
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().message.starts_with("failed to read download body: ")) << cut.error().message;
    EXPECT_EQ(server.requests_to("/cut").size(), 5u);

    // The prefix tells which stage failed: no connection here, an HTTP error status or an
    // interrupted body above.
    auto unreachable = download_cloud_artifact_body(client, velmora::testing::catalog::refusing_base_url(), 1ms);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().message.starts_with("failed to download cloud result: ")) << unreachable.error().message;
}
