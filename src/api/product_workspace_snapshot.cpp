/*
 * A read goes straight to the snapshot repository, while a save passes through the application
 * state's own method; either result, errors included, is handed back to the caller unchanged.
 */
#include "api/product_workspace_snapshot.h"

#include "app_state/app_state.h"

namespace velmora::api::product_workspace_snapshot {

core::AppResult<std::optional<std::string>> get_product_workspace_snapshot(
    app::AppState const& state, GetWorkspaceSnapshotPayload const& payload)
{
    return state.workspace_snapshot_repository().get(payload.product_id);
}

core::AppResult<void> save_product_workspace_snapshot(app::AppState const& state, SaveWorkspaceSnapshotPayload const& payload)
{
    return state.save_product_workspace_snapshot(payload.product_id, payload.snapshot_json);
}

} // namespace velmora::api::product_workspace_snapshot
