#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "infra/http_client.h"
#include "support/process_runner.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using namespace velmora::infra::http;
using velmora::testing::ServedApp;

namespace {

HttpClient plain_client()
{
    auto profile = cloud_api_profile();
    return HttpClient::build(profile, "{}").value();
}

HttpResponse send(HttpRequest const& request)
{
    auto response = plain_client().send(request);
    EXPECT_TRUE(response.has_value()) << response.error().message;
    return response.value_or(HttpResponse {});
}

HttpRequest ipc(ServedApp const& app, std::string_view command, std::string body, std::vector<HttpHeader> headers)
{
    return HttpRequest {.method = HttpMethod::Post,
        .url = app.base_url() + "/ipc/" + std::string(command),
        .headers = std::move(headers),
        .body = std::move(body)};
}

} // namespace

TEST(HeadlessShell, refuses_requests_without_the_secret_or_with_a_foreign_host)
{
    ServedApp app;
    EXPECT_EQ(send({.url = app.base_url() + "/"}).status, 403);
    EXPECT_EQ(send(ipc(app, "get_app_locale", "{}", {})).status, 403);
    EXPECT_EQ(send(ipc(app, "get_app_locale", "{}", {{"X-Velmora-Token", "wrong"}})).status, 403);
    EXPECT_EQ(send(ipc(app, "get_app_locale", "{}", {{"X-Velmora-Token", app.secret()}, {"Host", "evil.example"}})).status, 403);
    EXPECT_EQ(app.stop(), 0);
}

TEST(HeadlessShell, start_url_sets_the_cookie_that_admits_later_requests)
{
    ServedApp app;
    // curl without following the redirect shows the start URL's own answer.
    auto start = velmora::testing::run_process({"/usr/bin/curl", "-s", "-i", app.start_url()}, {}, app.home());
    ASSERT_EQ(start.exit_status, 0);
    EXPECT_TRUE(start.standard_output.starts_with("HTTP/1.1 303")) << start.standard_output;
    auto cookie_at = start.standard_output.find("Set-Cookie: ");
    ASSERT_NE(cookie_at, std::string::npos);
    auto cookie = start.standard_output.substr(cookie_at + 12, start.standard_output.find('\r', cookie_at) - cookie_at - 12);
    EXPECT_NE(cookie.find("HttpOnly; SameSite=Strict"), std::string::npos);
    auto value = cookie.substr(0, cookie.find(';'));
    auto page = send({.url = app.base_url() + "/", .headers = {{"Cookie", value}}});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos);
}

TEST(HeadlessShell, ipc_answers_results_and_error_texts)
{
    ServedApp app;
    std::vector<HttpHeader> auth {{"X-Velmora-Token", app.secret()}};
    auto locale = send(ipc(app, "get_app_locale", "{}", auth));
    EXPECT_EQ(locale.status, 200);
    EXPECT_EQ(locale.body, "\"zh-CN\"");
    auto missing = send(ipc(app, "Get_Task", "{}", auth));
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, "\"Command Get_Task not found\"");
    auto version = send(ipc(app, "shell/app_version", "{}", auth));
    EXPECT_EQ(version.body, "\"1.0.0\"");
}

TEST(HeadlessShell, asset_route_serves_ranges_and_refuses_dot_folders)
{
    ServedApp app;
    velmora::testing::write_file(app.home() / "media/clip.bin", std::string(1000, 'a') + std::string(1000, 'b'));
    velmora::testing::write_file(app.home() / ".hidden/secret.txt", "x");
    std::vector<HttpHeader> auth {{"X-Velmora-Token", app.secret()}};
    auto ranged = auth;
    ranged.push_back({"Range", "bytes=950-1049"});
    auto part = send({.url = app.base_url() + "/asset/" + (app.home() / "media/clip.bin").string(), .headers = ranged});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, std::string(50, 'a') + std::string(50, 'b'));
    EXPECT_EQ(send({.url = app.base_url() + "/asset/" + (app.home() / ".hidden/secret.txt").string(), .headers = auth}).status, 403);
    EXPECT_EQ(send({.url = app.base_url() + "/asset/" + (app.home() / "none.bin").string(), .headers = auth}).status, 404);
}

TEST(HeadlessShell, served_process_maps_no_gui_library)
{
    ServedApp app;
    ASSERT_EQ(send(ipc(app, "get_app_locale", "{}", {{"X-Velmora-Token", app.secret()}})).status, 200);
    std::ifstream maps_file(fmt::format("/proc/{}/maps", app.pid()));
    std::stringstream maps;
    maps << maps_file.rdbuf();
    // The check reads the live mappings: the database library is among them.
    ASSERT_NE(maps.str().find("/libsqlite3.so"), std::string::npos) << maps.str();
    for (std::string_view library : {"/libgtk-", "/libgdk-", "/libwebkit2gtk-", "/libjavascriptcoregtk-", "/libsoup-"})
        EXPECT_EQ(maps.str().find(library), std::string::npos) << library;
    EXPECT_EQ(app.stop(), 0);
}
