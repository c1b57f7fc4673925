#include "api/product_workspace_snapshot.h"

#include <mutex>

#include "app_state/app_state.h"
#include "core/cloud_sync/workspace_reconcile.h"

namespace velmora::api::product_workspace_snapshot {

core::AppResult<std::optional<std::string>> get_product_workspace_snapshot(
    app::AppState const& state, GetWorkspaceSnapshotPayload const& payload)
{
    return state.workspace_snapshot_repository().get(payload.product_id);
}

core::AppResult<void> save_product_workspace_snapshot(app::AppState const& state, SaveWorkspaceSnapshotPayload const& payload)
{
    // Never between a cloud result's read and write of the same snapshot.
    auto const lock = core::cloud_sync::workspace_snapshot_lock(payload.product_id);
    std::lock_guard guard(*lock);
    return state.workspace_snapshot_repository().upsert(payload.product_id, payload.snapshot_json, infra::db::current_time_ms());
}

} // namespace velmora::api::product_workspace_snapshot
