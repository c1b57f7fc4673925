/*
 * Tests the calls the shell answers itself: the session record's save, load and clear, the version
 * and the base addresses. The first tests call the answering function directly, with a file-backed
 * secret store in a temporary folder or with none. The last two go over HTTP to a served app, to
 * show that a record outlives the process and that a cookie is accepted only together with a
 * fitting origin.
 */
#include "shell/shell_calls.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "infra/http_client.h"
#include "shell/session_record.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using namespace velmora;
using velmora::testing::ServedApp;
using velmora::testing::TempDir;

namespace {

// Also a marker: the restart test searches the app's log for this exact text.
constexpr std::string_view kToken = "vlmat.eyJzdWIiOiJ1MSJ9.0123456789abcdef";

nlohmann::ordered_json sample_record()
{
    return {{"authPhase", "authenticated"}, {"userId", "u1"}, {"account", "demo"}, {"nickname", "演示用户"}, {"accessToken", kToken},
        {"refreshToken", "vlmrt.r.s"}};
}

std::string save_body(nlohmann::ordered_json const& record) { return nlohmann::ordered_json {{"record", record}}.dump(); }

// Asks for the File backend by name, so that a test can inspect the stored entry and its mode on
// disk.
shell::ShellServices file_services(std::filesystem::path const& folder)
{
    return {.cloud_api_base_url = "http://127.0.0.1:9/api", .secret_store = infra::SecretStore::open(folder, infra::SecretBackend::File)};
}

// An empty optional means the name is not a common shell call. That is recorded as a failure and
// turned into an error, so there is always an answer to return. Tests that expect the empty
// optional call answer_common_shell_call themselves.
api::CommandAnswer call(shell::ShellServices const& services, std::string_view name, std::string_view body = "{}")
{
    auto answer = shell::answer_common_shell_call(services, name, body);
    EXPECT_TRUE(answer.has_value()) << name << " is not a shell call";
    return answer.value_or(std::unexpected(std::string("unanswered")));
}

// The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
// 0600. If stat fails, the zeroed struct makes this 0.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info { };
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

} // namespace

TEST(ShellCalls, session_record_survives_a_reopened_store_until_cleared)
{
    TempDir root;
    auto const folder = root / ".local/secrets";
    {
        // The inner scope destroys this store, so the later load has to read what was written to
        // disk.
        auto services = file_services(folder);
        EXPECT_EQ(call(services, shell::kShellCallSessionLoad).value(), nullptr);
        EXPECT_EQ(call(services, shell::kShellCallSessionSave, save_body(sample_record())).value(), nullptr);
    }
    // The walk covers the whole temporary root, not just the secrets folder, so a stray second
    // copy of the record would be counted too.
    std::size_t entries = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root.path())) {
        if (!entry.is_regular_file())
            continue;
        ++entries;
        EXPECT_EQ(entry.path().parent_path(), folder);
        EXPECT_EQ(mode_of(entry.path()), 0600u);
    }
    EXPECT_EQ(entries, 1u);

    auto reopened = file_services(folder);
    EXPECT_EQ(call(reopened, shell::kShellCallSessionLoad).value(), sample_record());
    EXPECT_EQ(call(reopened, shell::kShellCallSessionClear).value(), nullptr);
    // Clearing when nothing is stored succeeds as well.
    EXPECT_EQ(call(reopened, shell::kShellCallSessionClear).value(), nullptr);
    EXPECT_EQ(call(reopened, shell::kShellCallSessionLoad).value(), nullptr);
    // Clearing removes the file itself rather than leaving an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(ShellCalls, a_malformed_save_is_refused_without_quoting_it)
{
    TempDir root;
    auto services = file_services(root / "secrets");
    std::string const token(kToken);
    // The token value alone is as long as the limit; {"accessToken":""} around it adds 18 bytes,
    // which takes the record over.
    std::string const huge = save_body({{"accessToken", std::string(shell::kSessionRecordMaxBytes, 'x')}});
    for (std::string const& body : {std::string("{\"record\": \"" + token + "\"}"), std::string("{\"record\": [\"" + token + "\"]}"),
             std::string("{\"record\": {\"accessToken\": \"" + token + "\"}"), std::string("{}"), std::string("\"" + token + "\""), huge}) {
        auto answer = call(services, shell::kShellCallSessionSave, body);
        ASSERT_FALSE(answer.has_value()) << body.substr(0, 80);
        // Comparing with the fixed message proves that no part of the body, and so no token, is
        // repeated in the error.
        EXPECT_EQ(answer.error(), shell::kInvalidSessionRecord);
    }
    // None of the refused saves left a record behind.
    EXPECT_EQ(call(services, shell::kShellCallSessionLoad).value(), nullptr);
}

TEST(ShellCalls, an_unreadable_stored_record_counts_as_none_and_is_removed)
{
    TempDir root;
    auto services = file_services(root / "secrets");
    // Written straight to the store, past the checks of the save call, to plant JSON cut off
    // inside a string.
    ASSERT_TRUE(services.secret_store->put(shell::kSessionRecordKey, "{\"accessToken\": \"vlmat.a").has_value());
    EXPECT_EQ(call(services, shell::kShellCallSessionLoad).value(), nullptr);
    // The outer value says the lookup worked, the inner one whether an entry exists.
    EXPECT_FALSE(services.secret_store->get(shell::kSessionRecordKey).value().has_value());
}

TEST(ShellCalls, answers_version_cloud_and_website_bases_and_leaves_other_names_alone)
{
    // No secret store is set here: the version and base address calls do without one, and only the
    // session call fails.
    shell::ShellServices closed {.cloud_api_base_url = "http://cloud.example/api", .website_base_url = "https://site.example"};
    EXPECT_EQ(call(closed, "shell/app_version").value(), "1.0.0");
    EXPECT_EQ(call(closed, shell::kShellCallCloudApiBase).value(), "http://cloud.example/api");
    EXPECT_EQ(call(closed, shell::kShellCallWebsiteBase).value(), "https://site.example");
    EXPECT_EQ(call(shell::ShellServices {}, shell::kShellCallWebsiteBase).value(), "");
    EXPECT_EQ(call(closed, shell::kShellCallSessionLoad).error(), shell::kSecureStoreNotOpen);
    // The shell/ prefix alone is not enough: this name is left for the caller to handle.
    EXPECT_FALSE(shell::answer_common_shell_call(closed, "shell/open_dialog", "{}").has_value());
    EXPECT_FALSE(shell::answer_common_shell_call(closed, "get_task", "{}").has_value());
}

TEST(ShellCalls, served_app_keeps_the_session_record_across_a_restart)
{
    using namespace velmora::infra::http;
    // The only storage both app runs share; declared first, so it is deleted after they are gone.
    TempDir data_home;
    std::map<std::string, std::string> const environment {
        {"XDG_DATA_HOME", data_home.path().string()}, {"CLOUD_API_BASE_URL", "http://127.0.0.1:9/api"}};
    auto client = HttpClient::build(cloud_api_profile(), "{}").value();
    auto post = [&](ServedApp const& app, std::string_view name, std::string body) {
        HttpRequest request {.method = HttpMethod::Post,
            .url = app.base_url() + "/ipc/" + std::string(name),
            .headers = {{"X-Velmora-Token", app.secret()}},
            .body = std::move(body)};
        auto response = client.send(request);
        EXPECT_TRUE(response.has_value());
        // A failed send gives a default response, so the test reports mismatches instead of
        // reading a missing value.
        return response.value_or(HttpResponse {});
    };
    {
        ServedApp app(environment);
        EXPECT_EQ(post(app, "shell/cloud_api_base", "{}").body, "\"http://127.0.0.1:9/api\"");
        auto saved = post(app, "shell/session_save", save_body(sample_record()));
        EXPECT_EQ(saved.status, 200);
        EXPECT_EQ(saved.body, "null");
        EXPECT_EQ(app.stop(), 0);
        // Read after the stop, so the log also covers the shutdown.
        auto log = velmora::testing::read_file(data_home / "com.velmora.ai/.local/data/logs/app.log");
        EXPECT_EQ(log.find(kToken), std::string::npos);
    }
    ServedApp restarted(environment);
    auto loaded = post(restarted, "shell/session_load", "{}");
    EXPECT_EQ(loaded.status, 200);
    // ordered_json compares keys in sequence, so a record that came back reordered would fail as
    // well.
    EXPECT_EQ(nlohmann::ordered_json::parse(loaded.body), sample_record());
    EXPECT_EQ(post(restarted, "shell/session_clear", "{}").body, "null");
    EXPECT_EQ(post(restarted, "shell/session_load", "{}").body, "null");
}

TEST(ShellCalls, served_app_refuses_cookie_calls_from_pages_of_other_origins)
{
    using namespace velmora::infra::http;
    ServedApp app;
    auto client = HttpClient::build(cloud_api_profile(), "{}").value();
    // Adds no credentials of its own; each case passes the headers it is about. 0 stands for no
    // response and equals none of the expected statuses.
    auto status_from = [&](std::vector<HttpHeader> headers) {
        HttpRequest request {
            .method = HttpMethod::Post, .url = app.base_url() + "/ipc/shell/session_load", .headers = std::move(headers), .body = "{}"};
        auto response = client.send(request);
        EXPECT_TRUE(response.has_value());
        return response ? response->status : 0;
    };
    HttpHeader const cookie {"Cookie", "velmora_token=" + app.secret()};
    // Differs from the app's own address only in the port, which is enough to make it another
    // origin.
    std::string const other_port = fmt::format("http://127.0.0.1:{}", app.port() + 1);
    EXPECT_EQ(status_from({cookie}), 200);
    EXPECT_EQ(status_from({cookie, {"Origin", app.base_url()}}), 200);
    EXPECT_EQ(status_from({cookie, {"Origin", fmt::format("http://localhost:{}", app.port())}}), 200);
    // Cookies are not bound to a port, so a browser may attach this one to a request from a page
    // on another port; the Origin header tells the two apart.
    EXPECT_EQ(status_from({cookie, {"Origin", other_port}}), 403);
    // Browsers send the word null for pages with an opaque origin, such as sandboxed frames.
    EXPECT_EQ(status_from({cookie, {"Origin", "null"}}), 403);
    // The secret in a header cannot come from a foreign page: a forwarding proxy keeps working.
    EXPECT_EQ(status_from({{"X-Velmora-Token", app.secret()}, {"Origin", other_port}}), 200);
}
