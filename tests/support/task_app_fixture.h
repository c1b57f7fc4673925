#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/dispatcher.h"
#include "app_state/app_state.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// An application state on a temporary root whose catalog is the fake cloud's
// demo catalog (as its cache file), with the file secret store, and a
// dispatcher carrying every command.
class TaskAppFixture {
public:
    TaskAppFixture();

    app::AppState& state() { return *m_state; }
    api::Dispatcher const& dispatcher() const { return *m_dispatcher; }
    TempDir const& folder() const { return m_folder; }

    // Calls a command; a failed answer throws with its text.
    nlohmann::json call(std::string_view name, nlohmann::json const& arguments = nlohmann::json::object()) const;
    // The error text of a call that must fail.
    std::string call_error(std::string_view name, nlohmann::json const& arguments) const;

private:
    TempDir m_folder;
    std::unique_ptr<app::AppState> m_state;
    std::unique_ptr<api::Dispatcher> m_dispatcher;
};

} // namespace velmora::testing
