#include "shell/unadmitted_connections.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "shell/headless_shell.h"
#include "support/app_fixture.h"
#include "support/raw_http.h"

using namespace std::chrono_literals;
using namespace velmora;
using velmora::testing::body_of;
using velmora::testing::RawConnection;
using velmora::testing::status_of;
using Clock = std::chrono::steady_clock;

TEST(UnadmittedConnections, slow_drippers_neither_lock_out_the_owner_nor_outlive_the_deadline)
{
    velmora::testing::AppFixture app;
    api::Dispatcher dispatcher(app.state(), std::make_shared<api::CommandExecutors>(2, 2),
        api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    shell::ShellEnvironment const environment {.dispatcher = dispatcher, .on_built = {}, .on_setup = {}, .shutdown_once = {}};
    shell::ShellServices const services {};
    std::string const secret = "owner-secret";
    constexpr auto kDeadline = 3s;
    auto server = shell::HeadlessServer::start(environment, services, {.admission_deadline = kDeadline}, secret);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    int const port = (*server)->port();

    // As many strangers as the server has slots, each sending a header line
    // now and then and never finishing its request.
    std::vector<std::unique_ptr<RawConnection>> drippers;
    for (int index = 0; index < 256; ++index) {
        drippers.push_back(std::make_unique<RawConnection>(port));
        drippers.back()->send(fmt::format("POST /ipc/get_app_locale HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port));
    }
    auto const started = Clock::now();
    auto const owner_call = fmt::format(
        "POST /ipc/get_app_locale HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Velmora-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}", port, secret);
    bool newest_checked = false;
    for (int round = 0; Clock::now() - started < kDeadline + 1s; ++round) {
        if (round % 4 == 0) {
            for (auto& dripper : drippers)
                dripper->send(fmt::format("X-Drip-{}: x\r\n", round));
        }
        // The owner's page opens a new connection for each call.
        auto const asked = Clock::now();
        RawConnection owner(port);
        owner.send(owner_call);
        auto const response = owner.receive_response(1s);
        ASSERT_EQ(status_of(response), 200) << "round " << round << ": " << response;
        EXPECT_EQ(body_of(response), "\"zh-CN\"");
        EXPECT_LT(Clock::now() - asked, 1s) << "round " << round;
        if (!newest_checked && Clock::now() - started > kDeadline / 2) {
            EXPECT_FALSE(drippers.back()->closed_by_peer(100ms)) << "closed before its deadline";
            newest_checked = true;
        }
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(newest_checked);
    // Pushed out by newer ones or closed at the deadline, however they dripped.
    for (auto& dripper : drippers)
        EXPECT_TRUE(dripper->closed_by_peer(1s));
}
