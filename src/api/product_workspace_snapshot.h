#pragma once

#include <optional>
#include <string>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::app {
class AppState;
}

// The two workspace snapshot commands: the text is stored and returned as it
// is, for any product id; a save's text must be within the limit.
namespace velmora::api::product_workspace_snapshot {

using namespace infra::json::records;

struct GetWorkspaceSnapshotPayload {
    std::string product_id;

    static constexpr auto kJson = json_record("GetWorkspaceSnapshotPayload", RecordLayout::ObjectOrArray,
        json_field("productId", &GetWorkspaceSnapshotPayload::product_id, infra::json::read_string, Presence::Required));
};

struct SaveWorkspaceSnapshotPayload {
    std::string product_id;
    std::string snapshot_json;

    static constexpr auto kJson = json_record("SaveWorkspaceSnapshotPayload", RecordLayout::ObjectOrArray,
        json_field("productId", &SaveWorkspaceSnapshotPayload::product_id, infra::json::read_string, Presence::Required),
        json_field("snapshotJson", &SaveWorkspaceSnapshotPayload::snapshot_json, infra::json::read_string, Presence::Required));
};

// The stored text, or null.
[[nodiscard]] core::AppResult<std::optional<std::string>> get_product_workspace_snapshot(
    app::AppState const& state, GetWorkspaceSnapshotPayload const& payload);
[[nodiscard]] core::AppResult<void> save_product_workspace_snapshot(
    app::AppState const& state, SaveWorkspaceSnapshotPayload const& payload);

} // namespace velmora::api::product_workspace_snapshot
