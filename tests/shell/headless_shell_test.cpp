/*
 * Starts the headless server as a process and checks who may call it and what it answers. Requests
 * go through an HTTP client built anew for each one, and the tests add the secret header, the
 * cookie or other headers by hand. The cookie comes from start_answer, which fetches the start URL
 * with curl so that the redirect and its headers can be seen. Later tests cover file ranges, the
 * browser's Sec-Fetch-Site header and the libraries loaded into the process.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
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
    // On a transport failure the check above has already recorded the error; an empty response is
    // returned so that the calling test goes on to its own comparisons.
    return response.value_or(HttpResponse {});
}

HttpRequest ipc(ServedApp const& app, std::string_view command, std::string body, std::vector<HttpHeader> headers)
{
    return HttpRequest {.method = HttpMethod::Post,
        .url = app.base_url() + "/ipc/" + std::string(command),
        .headers = std::move(headers),
        .body = std::move(body)};
}

struct StartAnswer {
    std::string text;
    // "name=value" of the cookie it sets.
    std::string cookie;
};

// The start URL's own answer, without following its redirect.
StartAnswer start_answer(ServedApp const& app)
{
    // The -i option puts the response headers into the output ahead of the body, and that is where
    // the cookie is searched for.
    auto start = velmora::testing::run_process({"/usr/bin/curl", "-s", "-i", app.start_url()}, {}, app.home());
    EXPECT_EQ(start.exit_status, 0);
    auto const cookie_at = start.standard_output.find("Set-Cookie: ");
    // Without the header the cookie is empty, and the tests that use it assert on that before
    // going on.
    if (cookie_at == std::string::npos)
        return {start.standard_output, ""};
    // 12 is the length of "Set-Cookie: ". With "Set-Cookie: a=b; HttpOnly" at 0 the carriage
    // return is at 25, so 25 - 0 - 12 = 13 characters remain: "a=b; HttpOnly".
    auto const line = start.standard_output.substr(cookie_at + 12, start.standard_output.find('\r', cookie_at) - cookie_at - 12);
    return {start.standard_output, line};
}

} // namespace

TEST(HeadlessShell, refuses_requests_without_the_secret_or_with_a_foreign_host)
{
    ServedApp app;
    EXPECT_EQ(send({.url = app.base_url() + "/"}).status, 403);
    EXPECT_EQ(send(ipc(app, "get_app_locale", "{}", {})).status, 403);
    EXPECT_EQ(send(ipc(app, "get_app_locale", "{}", {{"X-Velmora-Token", "wrong"}})).status, 403);
    // The secret is right here and the request is still refused: the Host check stands on its own,
    // so a page reached under another name can't use the server.
    EXPECT_EQ(send(ipc(app, "get_app_locale", "{}", {{"X-Velmora-Token", app.secret()}, {"Host", "evil.example"}})).status, 403);
    EXPECT_EQ(app.stop(), 0);
}

TEST(HeadlessShell, start_url_sets_the_cookie_that_admits_later_requests)
{
    ServedApp app;
    auto const start = start_answer(app);
    EXPECT_TRUE(start.text.starts_with("HTTP/1.1 303")) << start.text;
    auto const& cookie = start.cookie;
    ASSERT_FALSE(cookie.empty()) << start.text;
    // HttpOnly keeps the cookie out of reach of page scripts, and SameSite=Strict tells the
    // browser not to send it with requests started by other sites.
    EXPECT_NE(cookie.find("HttpOnly; SameSite=Strict"), std::string::npos);
    // Keeps the name=value part up to the first semicolon; the attributes after it are for the
    // browser and don't belong in a Cookie header.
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
    // Bodies are JSON, so a string result arrives with its quotes; error texts below have the same
    // form.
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
    // Both ends of a range are included, so this asks for 100 bytes across the border at 1000: 950
    // to 999 are "a" and 1000 to 1049 are "b".
    ranged.push_back({"Range", "bytes=950-1049"});
    auto part = send({.url = app.base_url() + "/asset/" + (app.home() / "media/clip.bin").string(), .headers = ranged});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, std::string(50, 'a') + std::string(50, 'b'));
    // The file exists and the secret is sent, so the 403 comes from the dot folder in its path; a
    // file that is merely missing gives 404.
    EXPECT_EQ(send({.url = app.base_url() + "/asset/" + (app.home() / ".hidden/secret.txt").string(), .headers = auth}).status, 403);
    EXPECT_EQ(send({.url = app.base_url() + "/asset/" + (app.home() / "none.bin").string(), .headers = auth}).status, 404);
}

TEST(HeadlessShell, cookie_only_requests_from_another_origin_are_refused_and_local_files_stay_with_the_page)
{
    ServedApp app;
    auto const picture = app.home() / "media/private.png";
    velmora::testing::write_file(picture, "picture bytes");
    auto const cookie_line = start_answer(app).cookie;
    std::string const cookie = cookie_line.substr(0, cookie_line.find(';'));
    ASSERT_FALSE(cookie.empty());
    struct Case {
        std::string path;
        // An empty value leaves the Sec-Fetch-Site header out, as a client that doesn't send it
        // would.
        std::optional<std::string> site;
        bool with_secret_header;
        int status;
    };
    std::string const asset = "/asset/" + picture.string();
    // With the cookie alone, "same-origin", "none" and a missing header are admitted. "same-site"
    // is refused because browsers ignore the port when comparing sites, so a page from another
    // local port would count as one. The secret header admits even a "cross-site" request, since a
    // foreign page doesn't know the secret.
    Case const cases[] = {
        {asset, "cross-site", false, 403},
        {asset, "same-site", false, 403},
        {asset, "same-origin", false, 200},
        {asset, "none", false, 200},
        {asset, std::nullopt, false, 200},
        {asset, "cross-site", true, 200},
        {"/", "same-site", false, 403},
        {"/", "none", false, 200},
        {"/asset/" + (app.home() / "media/none.png").string(), "same-origin", false, 404},
    };
    for (auto const& [path, site, with_secret_header, status] : cases) {
        SCOPED_TRACE(path + " from " + site.value_or("(no header)") + (with_secret_header ? " with the secret header" : ""));
        HttpRequest request {.url = app.base_url() + path, .headers = {{"Cookie", cookie}}};
        if (site)
            request.headers.push_back({"Sec-Fetch-Site", *site});
        if (with_secret_header)
            request.headers.push_back({"X-Velmora-Token", app.secret()});
        auto const answer = send(request);
        EXPECT_EQ(answer.status, status);
        // From here on come the asset answers that passed the admission check, the 404 included,
        // so an error answer must carry the same headers as a file.
        if (status == 403 || !path.starts_with("/asset/"))
            continue;
        EXPECT_EQ(answer.header("X-Content-Type-Options"), std::string_view("nosniff"));
        EXPECT_EQ(answer.header("Cross-Origin-Resource-Policy"), std::string_view("same-origin"));
        // Without this header browsers don't let scripts of another origin read the answer.
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), std::nullopt);
        if (status == 200) {
            EXPECT_EQ(answer.body, "picture bytes");
        }
    }
    // Commands follow the same rule as files: the cookie is identical in both calls and only the
    // origin header decides.
    auto const same_site_call = ipc(app, "get_app_locale", "{}", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}});
    EXPECT_EQ(send(same_site_call).status, 403);
    auto const own_call = ipc(app, "get_app_locale", "{}", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(send(own_call).status, 200);
}

TEST(HeadlessShell, served_process_maps_no_gui_library)
{
    ServedApp app;
    // A command has to be answered first, so that the mappings are read from a process that has
    // already done real work.
    ASSERT_EQ(send(ipc(app, "get_app_locale", "{}", {{"X-Velmora-Token", app.secret()}})).status, 200);
    // On Linux this lists the files mapped into the process, which also shows libraries loaded at
    // run time and not just those it was linked with.
    std::ifstream maps_file(fmt::format("/proc/{}/maps", app.pid()));
    std::stringstream maps;
    maps << maps_file.rdbuf();
    // The check reads the live mappings: the database library is among them.
    ASSERT_NE(maps.str().find("/libsqlite3.so"), std::string::npos) << maps.str();
    // The leading slash ties the match to the start of a file name, and stopping at the dash makes
    // it hold for any version of the library.
    for (std::string_view library : {"/libgtk-", "/libgdk-", "/libwebkit2gtk-", "/libjavascriptcoregtk-", "/libsoup-"})
        EXPECT_EQ(maps.str().find(library), std::string::npos) << library;
    EXPECT_EQ(app.stop(), 0);
}
