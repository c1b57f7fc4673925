#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "infra/db/settings_repository.h"

// The media-tool installer of the local-engine setup screen. The tools come
// from the system's packages here, so it has nothing to install and its
// progress stays empty.
namespace velmora::infra::media_tool_installer {

using namespace core::json_table::records;

struct SetupProgress {
    std::string phase;
    std::string message;
    std::optional<std::string> error;

    static constexpr auto kJson = json_record("SetupProgress", RecordLayout::Object, json_field("phase", &SetupProgress::phase),
        json_field("message", &SetupProgress::message), json_field("error", &SetupProgress::error));
};

// One progress record shared by every copy; read and written under a lock.
class ProgressHandle {
public:
    ProgressHandle();
    SetupProgress snapshot() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Starts no work: there is nothing to fetch on this platform.
[[nodiscard]] core::AppResult<void> start_install(db::SettingsRepository settings, ProgressHandle progress);

} // namespace velmora::infra::media_tool_installer
