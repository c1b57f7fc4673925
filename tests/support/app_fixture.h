#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api/dispatcher.h"
#include "app_state/app_state.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// A cloud address that refuses at once.
inline constexpr char const* kRefusingCloudApi = "http://127.0.0.1:9/api";

// Writes the fixture's settings into `folder`'s app_config.json: data and
// runtime folders inside it, no runtime start; `settings` is merged over them
// as a JSON merge patch.
void write_app_config(std::filesystem::path const& folder, std::string const& cloud_api_base_url = kRefusingCloudApi,
    nlohmann::json const& settings = nullptr);
// An application state over `folder`, as a launch there; throws on failure.
std::unique_ptr<app::AppState> open_app(std::filesystem::path const& folder);

// An application state on a fresh database in a temporary folder.
class AppFixture {
public:
    // The cloud address defaults to one that refuses at once; `settings` is
    // merged over the fixture's settings as a JSON merge patch.
    explicit AppFixture(std::string const& cloud_api_base_url = kRefusingCloudApi, nlohmann::json const& settings = nullptr);

    // Another application state over the same folder, as a later launch.
    std::unique_ptr<app::AppState> open_again() const;

    app::AppState& state() { return *m_state; }
    TempDir const& folder() const { return m_folder; }

private:
    TempDir m_folder;
    std::unique_ptr<app::AppState> m_state;
};

// Dispatches one call and waits for its answer, a streamed one read whole.
api::CommandAnswer call_command(api::Dispatcher const& dispatcher, std::string_view name, std::string_view body = "{}",
    std::chrono::seconds timeout = std::chrono::seconds(20));

} // namespace velmora::testing
