/*
 * Tests the check for a newer app release against a fake cloud. Each call builds a configuration
 * pointing at the fake, sends one GET request and turns the answer into JSON with a fixed key
 * order, or into an error with a fixed prefix. Answers come either from a release stored in the
 * fake or from a scripted body, status or dropped connection. The last test needs no server and
 * looks only at how the request address is built.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/app_release.h"
#include "infra/db/db_test_support.h"
#include "support/cloud_fake.h"

namespace velmora::api::app_release {
namespace {

using nlohmann::ordered_json;
using velmora::testing::CloudFake;
using velmora::testing::db::is_ok;

// A complete release plus one unknown key, notListed. This JSON type sorts its keys, so they are
// sent in alphabetical order with createdAt first, and the expected output starting with id proves
// that the reader sets the order itself.
nlohmann::json release_record()
{
    return {
        {"updatedAt", 1700000002000},
        {"createdAt", 1700000001000},
        {"downloadUrl", "https://downloads.example.com/velmora-2.0.0.tar.gz"},
        {"forceUpdate", true},
        {"enabled", true},
        {"releaseNotesHtml", "<p>新功能</p>"},
        {"publishedAt", -5},
        {"platform", std::string(kReleasePlatform)},
        {"version", "2.0.0"},
        {"id", "rel-2"},
        {"notListed", {1, 2}},
    };
}

class ReleaseCheck : public ::testing::Test {
protected:
    // Starts from the defaults and replaces only the cloud address, so the rest of the
    // configuration stays as it is by default.
    infra::config::AppConfig config(std::string base) const
    {
        auto config = infra::config::AppConfig::defaults();
        config.cloud_api_base_url = std::move(base);
        return config;
    }
    core::AppResult<ordered_json> check() const { return check_app_release(config(m_cloud.api_base_url())); }
    // Sets a fixed answer for the release path, which lets a test send bodies that a stored
    // release could not produce, such as broken JSON or a repeated key.
    void answer_with(std::string body, int status = 200) const
    {
        m_cloud.script({{"method", "GET"}, {"path", "/api/releases/check"}, {"status", status}, {"body", std::move(body)}});
    }

    CloudFake m_cloud;
};

TEST_F(ReleaseCheck, asks_for_this_platform_and_version_without_credentials)
{
    // The second base ends in two slashes; both must reach the same path, as the recorded requests
    // below confirm.
    for (auto const& base : {m_cloud.api_base_url(), m_cloud.api_base_url() + "//"}) {
        auto const result = check_app_release(config(base));
        ASSERT_TRUE(is_ok(result));
        EXPECT_EQ(result->dump(), R"({"hasUpdate":false,"release":null})");
    }

    auto const requests = m_cloud.requests();
    // One request for each base. Stopping here on a different count keeps the loop from passing
    // over an empty list.
    ASSERT_EQ(requests.size(), 2u);
    for (auto const& request : requests) {
        EXPECT_EQ(request["method"], "GET");
        EXPECT_EQ(request["path"], "/api/releases/check");
        EXPECT_EQ(request["queryString"], "platform=LINUX_X64&currentVersion=1.0.0");
        // Checking the release needs no login, so neither the authorization nor the locale header
        // may be present.
        EXPECT_FALSE(request["headers"].contains("authorization"));
        EXPECT_FALSE(request["headers"].contains("x-locale"));
        EXPECT_EQ(request["body"], "");
    }
}

TEST_F(ReleaseCheck, hands_the_release_on_with_keys_in_record_order)
{
    // Stores the release in the fake instead of scripting the answer, so the fake itself decides
    // that there is an update.
    m_cloud.control(infra::http::HttpMethod::Put, "/__control/releases", nlohmann::json::array({release_record()}));

    auto const result = check();

    ASSERT_TRUE(is_ok(result));
    // Compared as text because key order is part of the result. The unknown key is gone, and the
    // negative publishedAt is passed on unchanged.
    EXPECT_EQ(result->dump(),
        R"({"hasUpdate":true,"release":{"id":"rel-2","version":"2.0.0","platform":"LINUX_X64","publishedAt":-5,)"
        R"("releaseNotesHtml":"<p>新功能</p>","enabled":true,"forceUpdate":true,)"
        R"("downloadUrl":"https://downloads.example.com/velmora-2.0.0.tar.gz",)"
        R"("createdAt":1700000001000,"updatedAt":1700000002000}})");
}

TEST_F(ReleaseCheck, absent_or_null_release_reads_as_null)
{
    // A missing release and an explicit null give the same output, in which the release key is
    // still written. The extra key "other" is ignored, and the order of the keys in the answer
    // does not matter.
    for (auto const* body : {R"({"hasUpdate":false})", R"({"release":null,"hasUpdate":false,"other":"x"})"}) {
        answer_with(body);
        auto const result = check();
        ASSERT_TRUE(is_ok(result)) << body;
        EXPECT_EQ(result->dump(), R"({"hasUpdate":false,"release":null})") << body;
    }
}

TEST_F(ReleaseCheck, malformed_answers_fail_with_the_reader_text)
{
    // Applies one change to an otherwise valid release, so the error can come only from that
    // change.
    auto with_release = [](auto change) {
        auto body = nlohmann::json {{"hasUpdate", true}, {"release", release_record()}};
        change(body["release"]);
        return body.dump();
    };
    struct Case {
        std::string body;
        std::string_view reader_text_start;
    };
    // Numbers and booleans are not converted from strings: "1700000000000" and "true" are refused.
    // hasUpdate is required and may not be null, unlike the release beside it. The repeated key
    // has to be raw text, since a JSON object value cannot hold the same key twice.
    for (auto const& [body, reader_text_start] : {
             Case {with_release([](auto& release) { release.erase("releaseNotesHtml"); }), "missing field `releaseNotesHtml`"},
             Case {with_release([](auto& release) { release["publishedAt"] = "1700000000000"; }),
                 "invalid type: string \"1700000000000\", expected i64"},
             Case {with_release([](auto& release) { release["publishedAt"] = 1.5; }), "invalid type: floating point `1.5`, expected i64"},
             Case {with_release([](auto& release) { release["downloadUrl"] = nullptr; }), "invalid type: null, expected a string"},
             Case {with_release([](auto& release) { release["enabled"] = "true"; }), "invalid type: string \"true\", expected a boolean"},
             Case {R"({"release":null})", "missing field `hasUpdate`"},
             Case {R"({"hasUpdate":null})", "invalid type: null, expected a boolean"},
             Case {R"({"hasUpdate":true,"release":"2.0.0"})", "invalid type: string \"2.0.0\", expected struct AppReleaseInfo"},
             Case {R"({"hasUpdate":true,"hasUpdate":false})", "duplicate field `hasUpdate`"},
             Case {"not json", "expected ident"},
             Case {"", "EOF while parsing a value"},
         }) {
        answer_with(body);
        auto const result = check();
        ASSERT_FALSE(result.has_value()) << body;
        // Only the start is compared, so whatever the reader adds after its reason is left open.
        EXPECT_TRUE(result.error().message.starts_with("failed to parse app release check: " + std::string(reader_text_start)))
            << result.error().message;
    }
}

TEST_F(ReleaseCheck, refused_status_fails_with_its_description)
{
    // The body would parse, so the failure comes from the status alone. The 302 is reported like
    // the others and not followed.
    for (int status : {404, 500, 302}) {
        answer_with(R"({"hasUpdate":true})", status);
        auto const result = check();
        ASSERT_FALSE(result.has_value()) << status;
        // The message carries the full request address, including the query, so a log line shows
        // which version and platform were asked about.
        EXPECT_EQ(result.error().message,
            fmt::format("failed to check app release: HTTP status {} for {}/releases/check"
                        "?platform=LINUX_X64&currentVersion=1.0.0",
                status, m_cloud.api_base_url()));
    }
}

TEST_F(ReleaseCheck, unanswered_request_fails_with_the_client_text)
{
    // The fake closes the connection without an answer, so there is no status to report and the
    // error has to come from the HTTP client.
    m_cloud.script({{"path", "/api/releases/check"}, {"close", true}});
    auto const result = check();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("failed to check app release: ")) << result.error().message;
    // The client's wording is not fixed here; it is enough that some text follows the prefix.
    EXPECT_GT(result.error().message.size(), std::string_view("failed to check app release: ").size());
}

TEST(ReleaseCheckUrl, strips_every_trailing_slash_of_the_base)
{
    // Three slashes are stripped, not just one, and a base without any gives the same address.
    EXPECT_EQ(release_check_url("http://h/api///"), "http://h/api/releases/check?platform=LINUX_X64&currentVersion=1.0.0");
    EXPECT_EQ(release_check_url("http://h/api"), "http://h/api/releases/check?platform=LINUX_X64&currentVersion=1.0.0");
}

} // namespace
} // namespace velmora::api::app_release
