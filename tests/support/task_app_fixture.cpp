/*
 * Prepares an application state on disk and runs commands through a dispatcher in the test's own
 * process. The constructor writes the catalog cache and the configuration before it creates the
 * state, then builds the dispatcher on that state. call and call_error send the same request but
 * treat opposite outcomes as failure, throwing std::runtime_error.
 */
#include "support/task_app_fixture.h"

#include <stdexcept>

#include "api/command_registry.h"
#include "products/catalog_test_support.h"
#include "support/app_fixture.h"

namespace velmora::testing {

TaskAppFixture::TaskAppFixture()
{
    auto const data_root = m_folder / "data";
    write_file(data_root / "cache/product-catalog.json", read_file(std::string(VELMORA_TEST_FAKES) + "/cloud/demo_catalog.json"));
    // data_root must name the folder that received the catalog cache above.
    nlohmann::json config = {{"runtime", {{"data_root", data_root.string()}}}, {"cloud_api_base_url", catalog::refusing_base_url()}};
    write_file(m_folder / ".local/app_config.json", config.dump());

    auto state = app::AppState::create({.database_path = m_folder / ".local/app.db", .secret_backend = infra::SecretBackend::File});
    if (!state)
        throw std::runtime_error(state.error().message);
    m_state = std::make_unique<app::AppState>(std::move(*state));
    // Built on *m_state, and declared after it in the class, so the dispatcher is destroyed first.
    m_dispatcher = std::make_unique<api::Dispatcher>(
        *m_state, std::make_shared<api::CommandExecutors>(2, 4), api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
}

nlohmann::json TaskAppFixture::call(std::string_view name, nlohmann::json const& arguments) const
{
    auto answer = call_command(*m_dispatcher, name, arguments.dump());
    if (!answer)
        throw std::runtime_error(fmt::format("{} failed: {}", name, answer.error()));
    return nlohmann::json::parse(answer->dump());
}

std::string TaskAppFixture::call_error(std::string_view name, nlohmann::json const& arguments) const
{
    auto answer = call_command(*m_dispatcher, name, arguments.dump());
    // A success throws with the answer's text, so a test cannot mistake it for an error message.
    if (answer)
        throw std::runtime_error(fmt::format("{} unexpectedly answered {}", name, answer->dump()));
    return answer.error();
}

} // namespace velmora::testing
