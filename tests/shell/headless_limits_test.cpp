/*
 * Sends raw, often malformed or unfinished HTTP to one running server and checks that it refuses
 * or survives it. Raw connections are used because an ordinary client would not send such
 * requests. The head function writes the request line, Host and secret, exchange sends a finished
 * request and returns the response, and expect_still_answering then makes a plain call to show
 * that the server still works. Since the tests share the server, damage done by one can show up in
 * a later one.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "shell/headless_shell.h"
#include "support/raw_http.h"
#include "support/served_app.h"

using velmora::testing::body_of;
using velmora::testing::RawConnection;
using velmora::testing::ServedApp;
using velmora::testing::status_of;

namespace {

// One served app for the whole suite: each test also proves that what the
// ones before it sent left the server answering.
class HeadlessLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_app = new ServedApp(); }
    static void TearDownTestSuite()
    {
        // A zero exit status after all these requests shows that the server also shuts down in
        // order.
        EXPECT_EQ(s_app->stop(), 0);
        delete s_app;
        s_app = nullptr;
    }

    static std::string host() { return fmt::format("127.0.0.1:{}", s_app->port()); }

    // Head of a request to `target` with the secret, `extra` header lines and
    // no terminating blank line.
    static std::string head(std::string_view method, std::string_view target, std::string_view extra = "")
    {
        return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nX-Velmora-Token: {}\r\n{}", method, target, host(), s_app->secret(), extra);
    }

    static std::string exchange(std::string const& request)
    {
        RawConnection connection(s_app->port());
        connection.send(request);
        return connection.receive_response();
    }

    static void expect_still_answering()
    {
        auto const response = exchange(head("POST", "/ipc/get_app_locale", "Content-Length: 2\r\n\r\n{}"));
        EXPECT_EQ(status_of(response), 200) << response;
        EXPECT_EQ(body_of(response), "\"zh-CN\"");
    }

    static inline ServedApp* s_app = nullptr;
};

TEST_F(HeadlessLimits, a_refused_request_is_answered_before_its_body_is_read)
{
    // Neither request sends the body it announces, so a server that waited for it would not
    // answer. The first lacks the secret; the second has it but announces one byte more than the
    // limit.
    for (auto const& request : {
             fmt::format("POST /ipc/get_app_locale HTTP/1.1\r\nHost: {}\r\nContent-Length: 200000000\r\n\r\n", host()),
             head("POST", "/ipc/save_binary_file", fmt::format("Content-Length: {}\r\n\r\n", velmora::shell::kMaxIpcBodyBytes + 1)),
         }) {
        RawConnection connection(s_app->port());
        connection.send(request);
        auto const response = connection.receive_response();
        EXPECT_TRUE(status_of(response) == 403 || status_of(response) == 413) << response;
        // The connection can't be reused: body bytes arriving after the refusal would be read as
        // the start of a new request.
        EXPECT_TRUE(connection.closed_by_peer());
    }
    expect_still_answering();
}

TEST_F(HeadlessLimits, malformed_framing_and_names_are_refused_with_clean_answers)
{
    struct Case {
        std::string request;
        int status;
        std::string body;
    };
    // The cases are two differing lengths, a hexadecimal length, a second Host line next to the
    // one head already writes, and a command name whose decoded bytes FF FE aren't UTF-8. An empty
    // expected body means that only the status is compared.
    for (Case const& item : {
             Case {head("POST", "/ipc/get_app_locale", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}"), 400, {}},
             Case {head("POST", "/ipc/get_app_locale", "Content-Length: 0x2\r\n\r\n{}"), 400, {}},
             Case {head("POST", "/ipc/get_app_locale", fmt::format("Host: {}\r\nContent-Length: 2\r\n\r\n{{}}", host())), 400, {}},
             Case {head("POST", "/ipc/%FF%FE", "Content-Length: 2\r\n\r\n{}"), 404, "\"the command name is not valid UTF-8\""},
         }) {
        SCOPED_TRACE(item.request.substr(0, 80));
        auto const response = exchange(item.request);
        EXPECT_EQ(status_of(response), item.status) << response;
        if (!item.body.empty()) {
            EXPECT_EQ(body_of(response), item.body);
        }
    }
    expect_still_answering();
}

TEST_F(HeadlessLimits, deeply_nested_bodies_are_refused_while_parsing)
{
    // A parser that recurses once per bracket could run out of stack at 30000 levels, so the
    // refusal has to come during parsing and not after it.
    std::string const nested = std::string(30000, '[') + std::string(30000, ']');
    std::string const nested_in_payload = "{\"payload\":" + nested + "}";
    // A task input nested just past what the task reader accepts.
    std::string const deep_input
        = R"({"payload":{"productType":"cloud.product_detail_image","input":)" + std::string(128, '[') + std::string(128, ']') + "}}";
    for (auto const& [command, body] :
        {std::pair {"get_app_locale", nested}, std::pair {"no_such_command", nested}, std::pair {"create_task", nested_in_payload}}) {
        SCOPED_TRACE(command);
        auto const response
            = exchange(head("POST", fmt::format("/ipc/{}", command), fmt::format("Content-Length: {}\r\n\r\n", body.size())) + body);
        EXPECT_EQ(status_of(response), 400) << response.substr(0, 300);
        // The answer must stay short, so it can't repeat the 60000 bytes of brackets it was sent.
        EXPECT_LT(body_of(response).size(), 300u);
    }
    auto const listed = exchange(head("POST", "/ipc/list_tasks", "Content-Length: 2\r\n\r\n{}"));
    EXPECT_EQ(status_of(listed), 200) << listed;
    // The refused create_task left nothing behind. This also relies on no other test in the suite
    // creating a task.
    EXPECT_EQ(body_of(listed), "[]");
    expect_still_answering();
}

TEST_F(HeadlessLimits, a_flood_of_header_lines_is_cut_off)
{
    RawConnection connection(s_app->port());
    // No blank line follows, so the server keeps reading the lines below as headers of this
    // request.
    connection.send(head("GET", "/"));
    std::string lines;
    // One batch comes to 108,890 bytes, so twenty rounds would send about 2.2 MB of headers if the
    // server never cut them off.
    for (int index = 0; index < 2000; ++index)
        lines += fmt::format("X-Fill-{}: {}\r\n", index, std::string(40, 'x'));
    bool accepted = true;
    for (int round = 0; round < 20 && accepted; ++round)
        accepted = connection.send(lines);
    auto const response = connection.receive(std::chrono::seconds(5));
    // Two outcomes count as cut off: a send that fails because the server closed the connection,
    // or an error status.
    EXPECT_TRUE(!accepted || status_of(response) >= 400) << response.substr(0, 200);
    expect_still_answering();
}

TEST_F(HeadlessLimits, slow_clients_hold_no_worker_from_an_admitted_call)
{
    // Holds the connections open until the test ends; closing them earlier would free whatever
    // they occupy and prove nothing.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int index = 0; index < 40; ++index) {
        slow.push_back(std::make_unique<RawConnection>(s_app->port()));
        slow.back()->send("POST /ipc/get_app_locale HTTP/1.1\r\nHost: ");
    }
    RawConnection admitted(s_app->port());
    admitted.send(head("POST", "/ipc/get_app_locale", "Content-Length: 2\r\n\r\n{}"));
    // If each of the 40 unfinished requests tied up a worker, this complete one would wait behind
    // them and miss the five seconds.
    auto const response = admitted.receive_response(std::chrono::seconds(5));
    EXPECT_EQ(status_of(response), 200) << response;
}

TEST_F(HeadlessLimits, overlapping_ranges_never_grow_the_answer_past_the_file)
{
    velmora::testing::write_file(s_app->home() / "media/clip.bin", std::string(256 * 1024, 'v'));
    // Each range covers the whole file, 262144 bytes. The loop adds 9 characters at a time to the
    // first 21 until the line reaches 8004, which makes 888 ranges; answering each in turn would
    // send over 232 MB for a 256 KB file.
    std::string ranges = "Range: bytes=0-262143";
    while (ranges.size() < 8000)
        ranges += ",0-262143";
    auto const response = exchange(head("GET", fmt::format("/asset/{}", (s_app->home() / "media/clip.bin").string()), ranges + "\r\n\r\n"));
    EXPECT_TRUE(status_of(response) == 200 || status_of(response) == 206) << response.substr(0, 200);
    EXPECT_EQ(body_of(response).size(), 256u * 1024);
}

} // namespace
