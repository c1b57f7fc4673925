#include "shell/unadmitted_connections.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "shell/headless_shell.h"
#include "support/app_fixture.h"
#include "support/prompt_bound.h"
#include "support/raw_http.h"

using namespace std::chrono_literals;
using namespace velmora;
using velmora::testing::body_of;
using velmora::testing::RawConnection;
using velmora::testing::status_of;

namespace {

// The served host over a bare application, its unadmitted connections held
// for at most `deadline`.
class DrippedServer {
public:
    static constexpr std::string_view kSecret = "owner-secret";

    explicit DrippedServer(std::chrono::milliseconds deadline)
        : m_dispatcher(m_app.state(), std::make_shared<api::CommandExecutors>(2, 2),
            api::build_command_registry(std::make_shared<infra::RecordingLauncher>()))
        , m_environment {.dispatcher = m_dispatcher, .on_built = {}, .on_setup = {}, .shutdown_once = {}}
    {
        auto server = shell::HeadlessServer::start(m_environment, m_services, {.admission_deadline = deadline}, std::string(kSecret));
        if (!server)
            throw std::runtime_error(server.error().message);
        m_server = std::move(*server);
    }

    int port() const { return m_server->port(); }

    // A stranger that has sent the first line of a request and never ends it.
    std::unique_ptr<RawConnection> dripper() const
    {
        auto connection = std::make_unique<RawConnection>(port());
        connection->send(fmt::format("POST /ipc/get_app_locale HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port()));
        return connection;
    }

    // The owner's page opens a new connection for each call.
    std::string owner_call() const
    {
        RawConnection owner(port());
        owner.send(
            fmt::format("POST /ipc/get_app_locale HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Velmora-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}",
                port(), kSecret));
        return owner.receive_response(velmora::testing::kPromptBound);
    }

private:
    velmora::testing::AppFixture m_app;
    api::Dispatcher m_dispatcher;
    shell::ShellEnvironment const m_environment;
    shell::ShellServices const m_services {};
    std::unique_ptr<shell::HeadlessServer> m_server;
};

void drip(std::vector<std::unique_ptr<RawConnection>> const& drippers, int round)
{
    for (auto const& dripper : drippers)
        dripper->send(fmt::format("X-Drip-{}: x\r\n", round));
}

} // namespace

TEST(UnadmittedConnections, slow_drippers_never_lock_out_the_owner)
{
    // Far past this test: a stranger leaves only when pushed out by a newer one.
    DrippedServer server(std::chrono::minutes(10));
    // As many strangers as the server has slots, each sending a header line
    // now and then and never finishing its request.
    std::vector<std::unique_ptr<RawConnection>> drippers;
    for (int index = 0; index < 256; ++index)
        drippers.push_back(server.dripper());
    for (int round = 0; round < 8; ++round) {
        drip(drippers, round);
        auto const response = server.owner_call();
        ASSERT_EQ(status_of(response), 200) << "round " << round << ": " << response;
        EXPECT_EQ(body_of(response), "\"zh-CN\"");
    }
    EXPECT_TRUE(drippers.front()->closed_by_peer(velmora::testing::kPromptBound)) << "the oldest stays";
    EXPECT_FALSE(drippers.back()->closed_by_peer(100ms)) << "the newest is closed before its deadline";
}

TEST(UnadmittedConnections, a_stranger_is_closed_at_its_deadline_however_it_drips)
{
    DrippedServer server(2s);
    std::vector<std::unique_ptr<RawConnection>> drippers;
    for (int index = 0; index < 8; ++index)
        drippers.push_back(server.dripper());
    // Each keeps dripping until it is closed; dripping never earns more time.
    auto const give_up = std::chrono::steady_clock::now() + 2s + velmora::testing::kPromptBound;
    for (int round = 0; !drippers.empty(); ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << drippers.size() << " still open";
        drip(drippers, round);
        std::erase_if(drippers, [](auto const& dripper) { return dripper->closed_by_peer(100ms); });
    }
    auto const response = server.owner_call();
    EXPECT_EQ(status_of(response), 200) << response;
}
