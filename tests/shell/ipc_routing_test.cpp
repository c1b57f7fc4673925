/*
 * Puts a table of command names straight through the routing function, with no HTTP server
 * between, and compares the status and exact JSON body of each answer. All cases share one
 * dispatcher and one set of shell services, so the answer itself shows which side took the name.
 */
#include "shell/ipc_routing.h"

#include <gtest/gtest.h>

#include "support/app_fixture.h"

using namespace velmora;

TEST(IpcRouting, shell_names_go_to_the_shell_calls_and_every_other_name_to_the_dispatcher)
{
    velmora::testing::AppFixture app;
    // With an empty registry, a name that gets as far as the dispatcher comes back as "not found".
    api::Dispatcher const dispatcher(app.state(), std::make_shared<api::CommandExecutors>(1, 1), api::CommandRegistry {});
    shell::ShellServices const services {.cloud_api_base_url = "http://cloud.example/api"};
    auto const refusal = [](std::string_view name) { return "refused " + std::string(name); };

    struct Case {
        std::string_view command;
        int status;
        std::string body;
    };
    // %2F is decoded before the host is chosen: "shell%2Fcloud_api_base" is answered by the shell.
    Case const cases[] = {
        {"shell/app_version", 200, "\"1.0.0\""},
        {"shell%2Fcloud_api_base", 200, "\"http://cloud.example/api\""},
        {"shell/open_dialog", 400, "\"refused shell/open_dialog\""},
        {"no_such_command", 400, "\"Command no_such_command not found\""},
        // Names that are not UTF-8 once decoded, in either host.
        {"%FF%FE", 404, "\"the command name is not valid UTF-8\""},
        {"shell%2F%C0", 404, "\"the command name is not valid UTF-8\""},
    };
    for (auto const& [command, status, body] : cases) {
        SCOPED_TRACE(command);
        // Still empty if the callback has not run by the time the routing call returns.
        std::optional<shell::ShellResponse> answered;
        shell::route_ipc_call(
            dispatcher, services, command, "{}", refusal, [&](shell::ShellResponse response) { answered = std::move(response); });
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(answered->status, status);
        EXPECT_EQ(answered->body, body);
    }
}
