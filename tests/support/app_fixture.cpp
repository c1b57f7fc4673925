#include "support/app_fixture.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velmora::testing {

std::unique_ptr<app::AppState> open_app(std::filesystem::path const& folder)
{
    auto state = app::AppState::create({.database_path = folder / ".local/app.db", .secret_backend = infra::SecretBackend::File});
    if (!state)
        throw std::runtime_error(state.error().message);
    return std::make_unique<app::AppState>(std::move(*state));
}

void write_app_config(std::filesystem::path const& folder, std::string const& cloud_api_base_url, nlohmann::json const& settings)
{
    // Keep the whole application inside the folder: data and runtime
    // folders, the cloud address, the file store.
    nlohmann::json config = {
        // The runtime neither starts on its own nor touches a shared port.
        {"runtime",
            {{"data_root", (folder / "data").string()}, {"runtime_root", (folder / "runtime").string()}, {"autostart_comfyui", false},
                {"comfyui_port", 9}}},
        {"comfyui_base_url", "http://127.0.0.1:9"},
        {"cloud_api_base_url", cloud_api_base_url},
    };
    if (settings.is_object())
        config.merge_patch(settings);
    write_file(folder / ".local/app_config.json", config.dump());
}

AppFixture::AppFixture(std::string const& cloud_api_base_url, nlohmann::json const& settings)
{
    write_app_config(m_folder.path(), cloud_api_base_url, settings);
    m_state = open_app(m_folder.path());
}

std::unique_ptr<app::AppState> AppFixture::open_again() const { return open_app(m_folder.path()); }

api::CommandAnswer call_command(
    api::Dispatcher const& dispatcher, std::string_view name, std::string_view body, std::chrono::seconds timeout)
{
    // A body the reader refuses is answered with its error, as the shells do.
    auto arguments = api::arguments_from_body(body);
    if (!arguments)
        return std::unexpected(std::move(arguments).error());
    auto answer = std::make_shared<std::promise<api::CommandAnswer>>();
    auto future = answer->get_future();
    // A streamed result is read whole here, on the responding thread, as a shell reads it.
    dispatcher.dispatch(
        name, std::move(*arguments), [answer](api::CommandReply reply) { answer->set_value(std::move(reply).into_answer()); });
    if (future.wait_for(timeout) != std::future_status::ready)
        throw std::runtime_error("command did not answer in time");
    return future.get();
}

} // namespace velmora::testing
