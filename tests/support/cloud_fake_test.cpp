/*
 * Exercises the fake cloud service over real HTTP. The fixture sends application requests through
 * its own client, while scripts, tokens, resets and the request log go through CloudFake's control
 * calls. Cases chain their replies: a session id, token or URL taken from one answer feeds the
 * next request. GoogleTest builds a new fixture for each test, so scripts and logged requests do
 * not carry over between tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/http_client.h"
#include "support/cloud_fake.h"

namespace velmora::testing {
namespace {

namespace http = infra::http;

class CloudFakeService : public ::testing::Test {
protected:
    // Any status is returned to the caller and only a transport failure throws, which lets tests
    // assert refusals such as 401 or 404. An empty body or token is left out of the request.
    http::HttpResponse send(http::HttpMethod method, std::string const& path, std::string body = {}, std::string token = {}) const
    {
        http::HttpRequest request {.method = method, .url = m_cloud.url(path)};
        if (!body.empty())
            request.body = std::move(body);
        if (!token.empty())
            request.headers.push_back({"Authorization", "Bearer " + token});
        auto response = m_client.send(request);
        if (!response)
            throw std::runtime_error(response.error().message);
        return std::move(*response);
    }
    nlohmann::json get_json(std::string const& path, std::string const& token = {}) const
    {
        auto const response = send(http::HttpMethod::Get, path, {}, token);
        // A wrong status is recorded without stopping, so the body is parsed all the same; one
        // that is not JSON then throws out of the test.
        EXPECT_EQ(response.status, 200) << path << ": " << response.body;
        return nlohmann::json::parse(response.body);
    }

    CloudFake m_cloud;
    http::HttpClient m_client = http::cloud_api_client().value();
};

TEST_F(CloudFakeService, browser_sign_in_confirms_the_session_and_opens_the_profile)
{
    auto const created = send(http::HttpMethod::Post, "/api/auth/client-login/sessions",
        R"({"clientType":"desktop","deviceId":"desktop_0123456789abcdef","clientVersion":"1.0.0"})");
    ASSERT_EQ(created.status, 200) << created.body;
    auto const session = nlohmann::json::parse(created.body);
    std::string const id = session["sessionId"];
    EXPECT_EQ(session["expiresInSeconds"].get<int>() > 0, true);
    EXPECT_EQ(get_json("/api/auth/client-login/sessions/" + id)["status"], "PENDING");

    std::string const login_url = session["loginUrl"];
    ASSERT_TRUE(login_url.starts_with(m_cloud.url("/login?client_session=")));
    // The session is PENDING before this request and must be CONFIRMED after it. Since send puts
    // the server's address in front, the absolute URL is first cut down to its path and query.
    EXPECT_EQ(send(http::HttpMethod::Get, login_url.substr(m_cloud.url("").size())).status, 200);

    auto const confirmed = get_json("/api/auth/client-login/sessions/" + id);
    EXPECT_EQ(confirmed["status"], "CONFIRMED");
    std::string const token = confirmed["session"]["accessToken"];
    // For a token "vlmat.a.b" the first dot is at index 5, so the first five characters are
    // compared. Without a dot, find returns npos and the whole token is compared.
    EXPECT_EQ(token.substr(0, token.find('.')), "vlmat");
    EXPECT_EQ(get_json("/api/users/me", token)["userId"], confirmed["session"]["userId"]);

    EXPECT_EQ(send(http::HttpMethod::Get, "/api/users/me").status, 401);
    // The right prefix alone must not be enough: a made-up token is refused just like a missing
    // one.
    EXPECT_EQ(send(http::HttpMethod::Get, "/api/users/me", {}, "vlmat.forged.token").status, 401);
    EXPECT_EQ(send(http::HttpMethod::Get, "/api/auth/client-login/sessions/unknown").status, 404);
    EXPECT_EQ(send(http::HttpMethod::Post, "/api/auth/client-login/sessions", R"({"clientType":"desktop"})").status, 400);
}

TEST_F(CloudFakeService, gallery_pages_and_filters_for_signed_in_users)
{
    std::string const token = m_cloud.control(http::HttpMethod::Post, "/__control/tokens", nlohmann::json::object())["accessToken"];
    EXPECT_EQ(send(http::HttpMethod::Get, "/api/inspirations?page=1&pageSize=30").status, 401);
    EXPECT_FALSE(get_json("/api/inspirations/categories", token).empty());

    auto const first = get_json("/api/inspirations?page=1&pageSize=2", token);
    EXPECT_EQ(first["items"].size(), 2u);
    EXPECT_EQ(first["page"], 1);
    // More than two items must exist for a page of two to report a further page; below, each media
    // type has to fit into a single page of 30.
    EXPECT_EQ(first["hasMore"], true);
    for (auto const& type : {"image", "video", "image_set"}) {
        auto const page = get_json(std::string("/api/inspirations?page=1&pageSize=30&mediaType=") + type, token);
        ASSERT_FALSE(page["items"].empty()) << type;
        for (auto const& item : page["items"])
            EXPECT_EQ(item["mediaType"], type);
        EXPECT_EQ(page["hasMore"], false);
    }

    std::string const media_url = first["items"][0]["mediaUrl"];
    ASSERT_TRUE(media_url.starts_with(m_cloud.url("/media/")));
    auto const media = send(http::HttpMethod::Get, media_url.substr(m_cloud.url("").size()));
    EXPECT_EQ(media.status, 200);
    // A PNG file begins with the byte 0x89 followed by the letters PNG, so the comparison starts
    // at index 1.
    EXPECT_EQ(media.body.substr(1, 3), "PNG");
    // Pages count from 1. The token is valid here, so the 400 comes from the page number and not
    // from a missing sign-in.
    EXPECT_EQ(send(http::HttpMethod::Get, "/api/inspirations?page=0&pageSize=30", {}, token).status, 400);
}

TEST_F(CloudFakeService, scripts_answer_in_order_and_the_log_records_requests)
{
    // Entries for one path are used up in order. The first, without "times", answers one request
    // and the second answers two, so four rounds give 503, 200, 200 and then the route's own
    // reply.
    m_cloud.script(nlohmann::json::array({
        {{"path", "/api/releases/check"}, {"status", 503}, {"body", "busy"}},
        {{"path", "/api/releases/check"}, {"json", {{"hasUpdate", true}}}, {"times", 2}},
    }));
    std::vector<int> statuses;
    std::vector<std::string> bodies;
    for (int round = 0; round < 4; ++round) {
        auto const response = send(http::HttpMethod::Get, "/api/releases/check?platform=P&currentVersion=1.0.0");
        statuses.push_back(response.status);
        bodies.push_back(response.body);
    }
    EXPECT_EQ(statuses, (std::vector<int> {503, 200, 200, 200}));
    EXPECT_EQ(bodies,
        (std::vector<std::string> {
            "busy", R"({"hasUpdate": true})", R"({"hasUpdate": true})", R"({"hasUpdate": false, "release": null})"}));

    auto const log = m_cloud.requests();
    // The script call came before the four rounds but is not counted, as control requests stay out
    // of the log.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["query"]["platform"], "P");

    m_cloud.control(http::HttpMethod::Post, "/__control/reset", nlohmann::json::object());
    EXPECT_TRUE(m_cloud.requests().empty());
}

// The demo catalog's "{origin}" is the address the client used, so its
// package downloads come from the fake; a catalog a test puts is served as
// given, until a reset.
TEST_F(CloudFakeService, the_demo_package_downloads_from_the_fake_and_a_put_catalog_is_served_as_given)
{
    // Each call fetches the catalog anew and lists the addresses in a fixed order, workflow first,
    // then models, then custom nodes, so two results can be compared directly.
    auto const package_sources = [&] {
        auto const package = get_json("/api/products/catalog")["productPackages"][0];
        std::vector<std::string> urls;
        for (auto const& source : package["workflow"]["sources"])
            urls.push_back(source["value"]);
        for (auto const* kind : {"models", "customNodes"}) {
            for (auto const& item : package["dependencies"][kind]) {
                for (auto const& source : item["sources"])
                    urls.push_back(source["value"]);
            }
        }
        return urls;
    };
    auto const origin = m_cloud.url("");
    auto const served = package_sources();
    ASSERT_EQ(served.size(), 3u);
    for (auto const& url : served) {
        // The prefix is asserted before the cut below: substr would throw on an address shorter
        // than the origin and would cut a foreign one at the wrong place.
        ASSERT_TRUE(url.starts_with(origin + "/downloads/demo/")) << url;
        auto const download = send(http::HttpMethod::Get, url.substr(origin.size()));
        EXPECT_EQ(download.status, 200) << url;
        EXPECT_FALSE(download.body.empty()) << url;
    }
    EXPECT_EQ(send(http::HttpMethod::Get, "/downloads/demo/missing.zip").status, 404);

    std::ifstream file(std::string(VELMORA_TEST_FAKES) + "/cloud/demo_catalog.json");
    auto const demo = nlohmann::json::parse(file);
    m_cloud.control(http::HttpMethod::Put, "/__control/products/catalog", demo);
    EXPECT_EQ(get_json("/api/products/catalog"), demo);
    m_cloud.control(http::HttpMethod::Post, "/__control/reset", nlohmann::json::object());
    // The same server is still running at the same origin, so the restored demo catalog must yield
    // identical addresses.
    EXPECT_EQ(package_sources(), served);
}

} // namespace
} // namespace velmora::testing
