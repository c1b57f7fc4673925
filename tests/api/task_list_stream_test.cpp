// The whole task list as a streamed answer: read a page at a time and sent
// as it is made, yet the same list and the same bytes as the answer built
// whole.

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/command_registry.h"
#include "core/tasks/task_service.h"
#include "infra/launcher.h"
#include "shell/headless_shell.h"
#include "shell/ipc_channel.h"
#include "shell/shell_response.h"
#include "support/app_fixture.h"
#include "support/raw_http.h"
#include "support/task_store.h"
#include "support/whole_task_list.h"

namespace {

using namespace std::chrono_literals;
using namespace velmora;
using velmora::testing::RawConnection;

constexpr char const* kSecret = "list-secret";

std::string list_request(int port)
{
    // The doubled braces come out of fmt as {}, the two bytes that Content-Length announces. The
    // token has to equal the secret the server was started with.
    return fmt::format(
        "POST /ipc/list_tasks HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Velmora-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}", port, kSecret);
}

// The served host in this process, on a dispatcher with `registry`.
class InProcessServer {
public:
    // The server starts in the initialiser list, from m_environment and m_services, whose default
    // initialisers have run by then because they are declared before it.
    InProcessServer(app::AppState const& state, api::CommandRegistry registry)
        : m_dispatcher(state, std::make_shared<api::CommandExecutors>(2, 2), std::move(registry))
        , m_server(shell::HeadlessServer::start(m_environment, m_services, {}, kSecret).value())
    {
    }

    int port() const { return m_server->port(); }

private:
    api::Dispatcher m_dispatcher;
    shell::ShellEnvironment m_environment {.dispatcher = m_dispatcher, .on_built = {}, .on_setup = {}, .shutdown_once = {}};
    shell::ShellServices m_services {};
    // Declared last so that it is destroyed first, while the dispatcher it answers through still
    // exists.
    std::unique_ptr<shell::HeadlessServer> m_server;
};

class TaskListStream : public ::testing::Test {
protected:
    // Filling the store is costly, so it happens once for the suite; the tests only read from it
    // and can share it in any order.
    static void SetUpTestSuite()
    {
        s_app = new velmora::testing::AppFixture();
        auto const database = s_app->folder() / ".local/app.db";
        // Groups, ties of creation times and non-ASCII names over several pages.
        velmora::testing::fill_task_store(database, 1300);
        // Written as plain SQL, past the service, because these are rows to test reading with.
        // CAST from a blob to TEXT keeps the bytes as they are, so SQLite stores the malformed
        // name unchanged.
        auto const added = service().repository().database().with_connection([](infra::db::Connection& connection) {
            // A name that is not UTF-8 (sent with replacement characters), and
            // a row no build can read back, which the list leaves out.
            return connection.exec("INSERT INTO tasks (id, product_type, product_name, executor_type, status, input_json, created_at, "
                                   "updated_at) VALUES ('task-bytes', 'cloud.product_main_image', CAST(X'4AC328FF' AS TEXT), "
                                   "'cloud', 'success', '{}', 1700000000000, 1700000000000);"
                                   "INSERT INTO tasks (id, product_type, executor_type, status, input_json, created_at, updated_at) "
                                   "VALUES ('task-unreadable', 'x', 'cloud', 'no-such-status', '{}', 1700000000000, 1700000000000);");
        });
        ASSERT_TRUE(added.has_value()) << added.error().message;
    }

    static void TearDownTestSuite() { delete s_app; }

    static core::TaskService const& service() { return s_app->state().task_service(); }

    static inline velmora::testing::AppFixture* s_app = nullptr;
};

TEST_F(TaskListStream, pages_give_the_whole_list_in_its_order_whatever_their_size)
{
    auto const whole = service().list_tasks().value();
    ASSERT_GT(whole.size(), 1100u);
    // With more than 1100 tasks, 500 rows a page gives at least three pages and 5000 gives the
    // whole list in one. A size of 1 puts every page border between two neighbours, ties of
    // creation time included.
    for (std::uint64_t const page_rows : {1u, 7u, 500u, 5000u}) {
        SCOPED_TRACE(page_rows);
        auto pages = core::RootTaskPages::start(service(), page_rows).value();
        std::vector<core::Task> walked;
        while (true) {
            auto page = pages.next().value();
            // An empty page means the end. A page whose only row is unreadable must therefore not
            // come back empty: at one row a page that would stop the walk before the rows behind
            // it, and the size check below would fail.
            if (page.empty())
                break;
            EXPECT_LE(page.size(), page_rows);
            walked.insert(walked.end(), page.begin(), page.end());
        }
        ASSERT_EQ(walked.size(), whole.size());
        // Comparing the written JSON covers order and content at once; the index tells where two
        // lists part.
        for (std::size_t index = 0; index < whole.size(); ++index)
            ASSERT_EQ(core::json_table::write_json(walked[index]), core::json_table::write_json(whole[index])) << index;
    }
}

TEST_F(TaskListStream, through_the_dispatcher_the_streamed_text_is_the_whole_answer)
{
    auto executors = std::make_shared<api::CommandExecutors>(2, 2);
    api::Dispatcher const dispatcher(s_app->state(), executors, api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    // The reply may arrive on an executor's thread, so it is handed over through a promise and
    // awaited with a time limit.
    std::promise<std::string> streamed;
    dispatcher.dispatch("list_tasks", api::arguments_from_body("{}").value(), [&](api::CommandReply reply) {
        // A reply of the wrong kind still fulfils the promise, so the test fails at the comparison
        // at once and not after a minute's wait. The return matters: a promise can be set only
        // once.
        if (!reply.is_streamed()) {
            streamed.set_value("not streamed");
            return;
        }
        // Runs the text source to its end and joins the pieces, which makes the result comparable
        // with the answer built whole.
        auto const response = shell::encode_streamed(reply.take_text());
        streamed.set_value(shell::body_bytes(response).value());
    });
    auto future = streamed.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(future.get(), velmora::testing::whole_task_list_text(service()));
}

TEST_F(TaskListStream, over_http_the_streamed_answer_is_chunked_and_the_whole_answer_byte_for_byte)
{
    InProcessServer const server(s_app->state(), api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(list_request(server.port())));
    auto const response = connection.receive_response(60s);
    ASSERT_EQ(velmora::testing::status_of(response), 200) << response.substr(0, 300);
    // Cut off before the blank line, so that the header checks cannot match text from the body.
    auto const head = response.substr(0, response.find("\r\n\r\n"));
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    // A streamed answer's length is not known when its head is sent, and HTTP does not allow a
    // Content-Length beside a chunked transfer.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
    EXPECT_EQ(velmora::testing::body_of(response), velmora::testing::whole_task_list_text(service()));

    // The connection stays open for the next call.
    ASSERT_TRUE(connection.send(list_request(server.port())));
    // Also checks the framing of the first answer: bytes left over from it would spoil this one.
    EXPECT_EQ(velmora::testing::body_of(connection.receive_response(60s)), velmora::testing::whole_task_list_text(service()));
}

// Gives its first piece, then fails with an error or an exception.
class BreakingText final : public core::TextSource {
public:
    explicit BreakingText(bool throws)
        : m_throws(throws)
    {
    }

    // The first call adds "[1," and returns true, so at least one piece goes out; the second call
    // fails, by exception or by error value as m_throws says.
    core::AppResult<bool> next(std::string& text) override
    {
        if (m_given && m_throws)
            throw std::runtime_error("out of memory");
        if (m_given)
            return core::app_error("the store went away");
        m_given = true;
        text += "[1,";
        return true;
    }

private:
    bool m_throws;
    bool m_given = false;
};

TEST_F(TaskListStream, a_text_that_breaks_off_ends_its_transfer_without_the_last_chunk)
{
    for (bool const throws : {false, true}) {
        SCOPED_TRACE(throws ? "thrown" : "error");
        api::CommandRegistry registry;
        // Makes a new source for each request, since one source gives its piece only once and the
        // second connection below needs it again.
        registry.add("list_tasks", [throws](app::AppState const&, infra::json::Value const&) -> api::CommandReply {
            return api::StreamedAnswer {std::make_unique<BreakingText>(throws)};
        });
        InProcessServer const server(s_app->state(), std::move(registry));
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send(list_request(server.port())));
        auto const received = connection.receive(10s);
        // The head was sent with the first piece, before the failure, so the status can no longer
        // tell of it.
        EXPECT_EQ(velmora::testing::status_of(received), 200) << received;
        EXPECT_NE(received.find("[1,"), std::string::npos) << received;
        // The zero-length chunk marks a complete body. Without it, and with the connection closed,
        // a client can tell that "[1," is not the whole answer.
        EXPECT_EQ(received.find("\r\n0\r\n\r\n"), std::string::npos) << "the text was sent as complete";
        EXPECT_TRUE(connection.closed_by_peer(1s));
        // The server goes on answering.
        RawConnection next(server.port());
        ASSERT_TRUE(next.send(list_request(server.port())));
        EXPECT_EQ(velmora::testing::status_of(next.receive(10s)), 200);
    }
}

} // namespace
