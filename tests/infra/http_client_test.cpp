/*
 * Drives the HTTP client against a Python probe server that starts once for the suite and is
 * shared through a static pointer. A typical test picks a profile, sometimes shortens a time-out,
 * builds a client, sends to a probe path and compares the outcome. The echo path returns the
 * received request as JSON, so those checks judge what reached the server and not what the client
 * intended. Failures arrive as error values whose text is matched, while the helpers turn
 * unexpected ones into exceptions that GoogleTest reports as test failures.
 */
#include "infra/http_client.h"

#include "core/base/text.h"
#include "support/prompt_bound.h"
#include "support/python_fake.h"
#include "support/temp_dir.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace http = velmora::infra::http;
using namespace std::chrono_literals;

namespace {

// Letters and dots need no percent-encoding, so the text can go straight into a query string, and
// its repetition gives a compressor something to shorten.
constexpr std::string_view kPayload = "compressible.payload.compressible.payload.compressible.payload";

http::HttpClient build(http::HttpProfile profile)
{
    auto client = http::HttpClient::build(std::move(profile), "test client: {}");
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // client; throwing ends the calling test instead.
    if (!client)
        throw std::runtime_error(client.error().message);
    return std::move(*client);
}

// A status other than 200 is recorded as a failure but does not stop the function, so the body is
// still parsed, and a body that is not JSON then throws.
nlohmann::json send_for_echo(http::HttpClient const& client, http::HttpRequest const& request)
{
    auto response = client.send(request);
    if (!response)
        throw std::runtime_error(response.error().message);
    EXPECT_EQ(response->status, 200);
    return nlohmann::json::parse(response->body);
}

// Turns a comma-separated header into a set, so order and repeats do not matter to the comparison.
// For "gzip, deflate" the first pass takes "gzip" and moves start to 5; the second takes "
// deflate" and strips the leading space. An empty list gives an empty set.
std::set<std::string> split_codings(std::string_view list)
{
    std::set<std::string> codings;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string coding(list.substr(start, end - start));
        coding.erase(0, coding.find_first_not_of(' '));
        codings.insert(coding);
        start = end + 1;
    }
    return codings;
}

// A loopback port that nothing listens on.
std::uint16_t closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zero-filling leaves sin_port at 0, which asks the kernel to choose a free port.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // bind does not write the chosen port back, so it has to be read from the socket before close.
    // The socket is never put into the listening state.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // The port is stored in network byte order. On a little-endian machine 50000 (0xC350) would
    // otherwise read as 20675 (0x50C3).
    return ntohs(address.sin_port);
}

// Holds the one probe server for the whole suite. url() dereferences the pointer, so it may be
// called only between suite set-up and tear-down, not from a static initialiser.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_probe = std::make_unique<velmora::testing::PythonFake>(VELMORA_TEST_FAKES "/http_probe/server.py"); }
    static void TearDownTestSuite() { s_probe.reset(); }

    static std::string url(std::string_view path) { return s_probe->url(path); }

    static inline std::unique_ptr<velmora::testing::PythonFake> s_probe;
};

TEST_F(HttpClientTest, profiles_carry_their_time_outs_user_agent_and_transfer_options)
{
    struct Case {
        char const* name;
        velmora::core::AppResult<http::HttpClient> (*build_client)();
        http::HttpProfile expected;
        std::string_view failure_constant;
        std::string_view failure_text;
    };
    // Fields left out of an expected profile take the defaults of HttpProfile. The whole-profile
    // comparison therefore also pins that the first three clients differ from those defaults in
    // nothing but the time-outs.
    Case const cases[] = {
        {"comfyui", http::comfyui_client, {.total_timeout = 60s, .connect_timeout = 5s}, http::kComfyuiClientFailure,
            "failed to build comfyui client: {}"},
        {"cloud api", http::cloud_api_client, {.total_timeout = 15s, .connect_timeout = 10s}, http::kCloudApiClientFailure,
            "failed to build cloud api client: {}"},
        {"runtime health", http::runtime_health_client, {.total_timeout = 2s, .connect_timeout = 2s}, http::kRuntimeHealthClientFailure,
            "failed to build runtime health client: {}"},
        {"preparation download", http::preparation_download_client,
            {.total_timeout = 300s,
                .connect_timeout = 45s,
                .user_agent = "velmora-ai/1.0 (product-preparation-download)",
                .http1_only = true,
                .keep_idle_connections = false,
                .automatic_decompression = false},
            http::kPreparationDownloadClientFailure, "failed to build preparation download client: {}"},
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto client = entry.build_client();
        ASSERT_TRUE(client.has_value()) << client.error().message;
        EXPECT_EQ(client->profile(), entry.expected);
        EXPECT_EQ(entry.failure_constant, entry.failure_text);
    }
}

TEST_F(HttpClientTest, user_agent_is_sent_only_when_the_profile_sets_one)
{
    struct Case {
        http::HttpProfile profile;
        std::optional<std::string> expected;
    };
    // nullopt demands that the header is absent, which is stricter than being empty; libcurl sends
    // no User-Agent unless given one.
    Case const cases[] = {
        {http::comfyui_profile(), std::nullopt},
        {http::cloud_api_profile(), std::nullopt},
        {http::preparation_download_profile(), "velmora-ai/1.0 (product-preparation-download)"},
    };
    for (auto const& entry : cases) {
        auto echo = send_for_echo(build(entry.profile), {.url = url("/echo")});
        auto const& headers = echo["headers"];
        // value() with a default makes a missing header an ordinary mismatch.
        if (entry.expected)
            EXPECT_EQ(headers.value("user-agent", ""), *entry.expected);
        else
            EXPECT_FALSE(headers.contains("user-agent")) << headers.dump();
    }
}

TEST_F(HttpClientTest, accept_encoding_lists_the_library_codings_only_with_decompression_on)
{
    // The codings depend on how the linked libcurl was built, so the expected set comes from its
    // feature bits and not from a fixed list. The zlib bit stands for two codings, gzip and
    // deflate.
    auto const* library = curl_version_info(CURLVERSION_NOW);
    std::set<std::string> expected;
    if (library->features & CURL_VERSION_LIBZ)
        expected.insert({"gzip", "deflate"});
    if (library->features & CURL_VERSION_BROTLI)
        expected.insert("br");
    if (library->features & CURL_VERSION_ZSTD)
        expected.insert("zstd");

    auto decoding = send_for_echo(build(http::cloud_api_profile()), {.url = url("/echo")});
    EXPECT_EQ(split_codings(decoding["headers"].value("accept-encoding", "")), expected);

    // This profile turns automatic decompression off, so no coding may be offered to the server at
    // all.
    auto raw = send_for_echo(build(http::preparation_download_profile()), {.url = url("/echo")});
    EXPECT_FALSE(raw["headers"].contains("accept-encoding")) << raw["headers"].dump();
}

TEST_F(HttpClientTest, encoded_body_is_decoded_with_decompression_on_and_kept_byte_exact_with_it_off)
{
    std::string const query = fmt::format("?text={}", kPayload);
    for (std::string_view coding : {"gzip", "deflate"}) {
        SCOPED_TRACE(coding);
        std::string const encoded_url = url(fmt::format("/encoded/{}{}", coding, query));

        auto decoded = build(http::cloud_api_profile()).send({.url = encoded_url});
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->body, kPayload);

        // Fetches the encoded bytes as a reference for the streamed download, from a path whose
        // body even a decompressing client is expected to leave alone.
        auto raw = build(http::cloud_api_profile()).send({.url = url(fmt::format("/raw/{}{}", coding, query))});
        ASSERT_TRUE(raw.has_value()) << raw.error().message;
        // Without this check the later comparison could pass with plain text on both sides.
        ASSERT_NE(raw->body, kPayload);

        // Downloads stream to disk: the streamed bytes are what the server sent.
        std::string streamed;
        auto response = build(http::preparation_download_profile()).send_streaming({.url = encoded_url}, [&](std::string_view chunk) {
            streamed.append(chunk);
            return http::StreamControl::Continue;
        });
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(streamed, raw->body);
        // The coding must stay readable after an undecoded download, since the bytes alone do not
        // name it. The mixed-case lookup has to work although header names are stored in lower
        // case.
        EXPECT_EQ(response->header("Content-Encoding"), coding);
    }
}

TEST_F(HttpClientTest, total_time_out_ends_a_request_that_never_completes)
{
    auto short_profile = http::comfyui_profile();
    short_profile.total_timeout = 300ms;
    struct Case {
        char const* name;
        http::HttpProfile profile;
        http::HttpRequest request;
    };
    // The slow body would take about 20 x 100 ms = 2 s, with data still arriving when 300 ms are
    // up, so the limit must cover the whole transfer and not just silence. The last case keeps the
    // 60 s profile and shows that a time-out on the request overrides it.
    Case const cases[] = {
        {"no answer, profile time-out", short_profile, {.url = url("/hang")}},
        {"slow body, profile time-out", short_profile, {.url = url("/slow?chunks=20&size=10&delay_ms=100")}},
        {"no answer, request time-out", http::comfyui_profile(), {.url = url("/hang"), .timeout = 300ms}},
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Started before the client is built, so the measured time includes construction. The
        // lower bound below then rules out a request that failed at once for some other reason.
        auto const started = std::chrono::steady_clock::now();
        auto response = build(entry.profile).send(entry.request);
        auto const elapsed = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(response.has_value());
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, "Operation timed out after", response.error().message);
        // The library's timer may fire a hair early by our clock.
        EXPECT_GE(elapsed, 250ms);
        EXPECT_LT(elapsed, 15s); // well short of the 60-s profile limit
    }
}

TEST_F(HttpClientTest, stop_request_ends_a_transfer_that_waits_for_the_server)
{
    struct Case {
        char const* name;
        std::string url;
        std::chrono::milliseconds stop_after;
    };
    // Left alone, the slow body would run for about 100 x 100 ms = 10 s, so an early end has to
    // come from the stop.
    Case const cases[] = {
        {"no answer", url("/hang"), 300ms},
        {"slow body", url("/slow?chunks=100&size=10&delay_ms=100"), 300ms},
        {"stopped before sending", url("/hang"), 0ms},
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Declared before the thread that refers to it, so it is destroyed after that thread has
        // joined.
        std::stop_source stop;
        // Stopping here, on the sending thread, makes the zero case certain instead of a race with
        // the start of the stopper. The second request_stop from that thread then has no effect.
        if (entry.stop_after == 0ms)
            stop.request_stop();
        // The jthread joins when it leaves the loop body, also when an ASSERT returns early, so
        // its references to entry and stop stay valid.
        std::jthread stopper([&] {
            std::this_thread::sleep_for(entry.stop_after);
            stop.request_stop();
        });
        auto const started = std::chrono::steady_clock::now();
        auto response = build(http::comfyui_profile()).send({.url = entry.url, .stop = stop.get_token()});
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().message, http::kTransferStopped);
        // The library looks at the stop about once a second; the profile
        // would end the transfer after 60 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, velmora::testing::kPromptBound);
    }
}

TEST_F(HttpClientTest, connection_failure_reports_the_library_text)
{
    std::uint16_t const port = closed_port();
    // A numeric address avoids a name lookup and fixes the address text that the error must
    // contain.
    auto response = build(http::comfyui_profile()).send({.url = fmt::format("http://127.0.0.1:{}/", port)});
    ASSERT_FALSE(response.has_value());
    EXPECT_PRED_FORMAT2(::testing::IsSubstring, fmt::format("127.0.0.1 port {}", port), response.error().message);
    // Asks libcurl for its own wording, so the test does not break when that text differs between
    // releases.
    EXPECT_PRED_FORMAT2(::testing::IsSubstring, curl_easy_strerror(CURLE_COULDNT_CONNECT), response.error().message);
}

TEST_F(HttpClientTest, error_status_is_a_response_with_lower_cased_header_names)
{
    auto response = build(http::cloud_api_profile()).send({.url = url("/status/503")});
    // A 503 counts as a completed exchange, so callers must look at status themselves; has_value()
    // says only that a response arrived.
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "status 503");
    EXPECT_NE(std::ranges::find(response->headers, http::HttpHeader {"x-probe-status", "503"}), response->headers.end());
    for (auto const& header : response->headers)
        EXPECT_EQ(header.name, velmora::core::ascii_lowercase(header.name));
}

TEST_F(HttpClientTest, method_body_and_custom_headers_arrive)
{
    struct Case {
        http::HttpMethod method;
        char const* expected_method;
        std::optional<std::string> body;
    };
    // A POST appears with and without a body, because the method has to reach the server as POST
    // even when there is nothing to send.
    Case const cases[] = {
        {http::HttpMethod::Get, "GET", std::nullopt},
        {http::HttpMethod::Post, "POST", R"({"prompt":"a cat"})"},
        {http::HttpMethod::Post, "POST", std::nullopt},
        {http::HttpMethod::Put, "PUT", "replacement"},
        {http::HttpMethod::Patch, "PATCH", "change"},
        {http::HttpMethod::Delete, "DELETE", std::nullopt},
    };
    // One client serves all the cases in turn, so a body or method left over from one request
    // would show in the next: the POST without a body follows one that had a body and must echo
    // "".
    auto client = build(http::cloud_api_profile());
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.expected_method);
        http::HttpRequest request {
            .method = entry.method,
            .url = url("/echo?key=value"),
            .headers = {{"Content-Type", "application/json"}, {"X-Locale", "zh-CN"}, {"X-Empty", ""}},
        };
        // The field is left unset for nullopt, so sending no body is tested rather than sending an
        // empty string.
        if (entry.body)
            request.body = *entry.body;
        auto echo = send_for_echo(client, request);
        EXPECT_EQ(echo["method"], entry.expected_method);
        EXPECT_EQ(echo["path"], "/echo?key=value");
        EXPECT_EQ(echo["body"], entry.body.value_or(""));
        EXPECT_EQ(echo["headers"]["x-locale"], "zh-CN");
        // libcurl takes a header line with nothing after the colon as an order to drop that
        // header, so an empty value needs its special form to arrive.
        EXPECT_EQ(echo["headers"]["x-empty"], "");
        // libcurl can add "Expect: 100-continue" to a request with a body and then wait for the
        // server's go-ahead; none of these requests may carry it.
        EXPECT_FALSE(echo["headers"].contains("expect"));
    }
}

TEST_F(HttpClientTest, multipart_form_sends_text_fields_and_file_parts)
{
    velmora::testing::TempDir folder;
    velmora::testing::write_file(folder / "mask.png", "bytes from disk");
    http::MultipartForm form;
    // The image content has an explicit length of 7: two non-ASCII bytes, a space and four
    // letters. The third part passes no file name, so the name has to come from the path.
    form.add_text("overwrite", "true")
        .add_file("image", "photo.jpg", std::string("\xff\xd8 jpeg", 7), "image/jpeg")
        .add_file_from_path("mask", folder / "mask.png", std::nullopt, "image/png");

    auto echo = send_for_echo(build(http::comfyui_profile()), {.method = http::HttpMethod::Post, .url = url("/multipart"), .body = form});

    // JSON text cannot carry the raw bytes ff and d8, so the probe reports each as the character
    // with the same number. Arrays compare in order, which means the parts must also arrive in the
    // order they were added.
    auto const expected = nlohmann::json::parse(R"([
        {"name": "overwrite", "fileName": null, "contentType": null, "content": "true"},
        {"name": "image", "fileName": "photo.jpg", "contentType": "image/jpeg", "content": "\u00ff\u00d8 jpeg"},
        {"name": "mask", "fileName": "mask.png", "contentType": "image/png", "content": "bytes from disk"}
    ])");
    EXPECT_EQ(echo["parts"], expected);
}

TEST_F(HttpClientTest, multipart_file_that_cannot_be_read_fails_the_request)
{
    velmora::testing::TempDir folder;
    http::MultipartForm form;
    form.add_file_from_path("image", folder / "missing.png");
    // add_file_from_path gives the test nothing to check, so the unreadable file has to surface
    // here, as an error from send that names the file.
    auto response = build(http::comfyui_profile()).send({.method = http::HttpMethod::Post, .url = url("/multipart"), .body = form});
    ASSERT_FALSE(response.has_value());
    EXPECT_PRED_FORMAT2(::testing::IsSubstring, "missing.png", response.error().message);
}

TEST_F(HttpClientTest, redirects_are_followed_up_to_ten)
{
    auto client = build(http::cloud_api_profile());

    // Each hop lowers the number by one, so starting at 10 takes exactly ten redirects to reach 0,
    // and the limit is inclusive.
    auto followed = client.send({.url = url("/redirect/10")});
    ASSERT_TRUE(followed.has_value()) << followed.error().message;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->effective_url, url("/redirect/0"));

    auto too_many = client.send({.url = url("/redirect/11")});
    // One hop too many gives an error value, not the last redirect as a response.
    ASSERT_FALSE(too_many.has_value());
    EXPECT_PRED_FORMAT2(::testing::IsSubstring, "Maximum (10) redirects followed", too_many.error().message);
}

TEST_F(HttpClientTest, idle_connection_is_reused_unless_the_profile_forbids_it)
{
    struct Case {
        char const* name;
        http::HttpProfile profile;
        bool same_connection;
    };
    Case const cases[] = {
        {"cloud api", http::cloud_api_profile(), true},
        {"preparation download", http::preparation_download_profile(), false},
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Both requests go through this one client, one after the other, so the first connection
        // is idle when the second request begins.
        auto client = build(entry.profile);
        auto first = send_for_echo(client, {.url = url("/echo")});
        auto second = send_for_echo(client, {.url = url("/echo")});
        // The client's port as the server saw it identifies the connection: an equal port means
        // the same one was used again.
        EXPECT_EQ(first["clientPort"] == second["clientPort"], entry.same_connection);
    }
}

TEST_F(HttpClientTest, streaming_hands_over_the_body_in_chunks_as_it_arrives)
{
    std::vector<std::string> chunks;
    auto response = build(http::preparation_download_profile())
                        .send_streaming({.url = url("/slow?chunks=4&size=1000&delay_ms=30")}, [&](std::string_view chunk) {
                            // Copied into a string, so the test does not rely on the view staying
                            // valid after the callback returns.
                            chunks.emplace_back(chunk);
                            return http::StreamControl::Continue;
                        });
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    // The sink is the only receiver of the bytes; the response still carries status and headers.
    EXPECT_TRUE(response->body.empty());
    // Only more than one chunk is required, because the network may split or join the server's
    // four writes. The joined text below checks content and order.
    EXPECT_GT(chunks.size(), 1u);
    std::string joined;
    for (auto const& chunk : chunks)
        joined += chunk;
    EXPECT_EQ(joined, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c') + std::string(1000, 'd'));
}

TEST_F(HttpClientTest, streaming_stops_when_the_sink_aborts)
{
    int calls = 0;
    auto response = build(http::preparation_download_profile())
                        .send_streaming({.url = url("/slow?chunks=4&size=1000&delay_ms=30")}, [&](std::string_view) {
                            ++calls;
                            return http::StreamControl::Abort;
                        });
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message, http::kStreamAborted);
    // The server still has data to send after the first chunk, so a count of 1 shows that nothing
    // is delivered once the sink has aborted.
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, one_client_serves_concurrent_requests_from_several_threads)
{
    constexpr int kThreads = 8;
    constexpr int kRequestsPerThread = 4;
    // Const and shared by reference, so send must work on a const client and from several threads
    // at once.
    auto const client = build(http::comfyui_profile());
    std::vector<std::thread> threads;
    for (int thread_index = 0; thread_index < kThreads; ++thread_index) {
        // The index is captured by value because the loop changes it while the thread may still be
        // starting. The client can be captured by reference since the threads are joined before it
        // goes away.
        threads.emplace_back([&, thread_index] {
            for (int request_index = 0; request_index < kRequestsPerThread; ++request_index) {
                // Gives each of the 8 x 4 = 32 requests its own tag, such as "3-2", so a response
                // delivered to the wrong thread shows up in both header and body. The 20 ms delay
                // on the server helps the requests overlap.
                std::string const tag = fmt::format("{}-{}", thread_index, request_index);
                auto response = client.send({.method = http::HttpMethod::Post,
                    .url = url("/echo?delay_ms=20"),
                    .headers = {{"X-Tag", tag}},
                    .body = "body " + tag});
                // Inside the lambda a failed ASSERT leaves only this thread's function, so its
                // remaining requests are skipped while the other threads go on.
                ASSERT_TRUE(response.has_value()) << response.error().message;
                auto echo = nlohmann::json::parse(response->body);
                EXPECT_EQ(echo["headers"]["x-tag"], tag);
                EXPECT_EQ(echo["body"], "body " + tag);
            }
        });
    }
    // Destroying a std::thread that has not been joined ends the program, so each one is joined
    // here.
    for (auto& thread : threads)
        thread.join();
}

} // namespace
