/*
 * Command bodies that pass decoded payloads to the application state and turn the items they get
 * back into JSON. Creating and deleting go through AppState itself, while listing reads the
 * repository directly.
 */
#include "api/asset_library.h"

#include "app_state/app_state.h"

namespace velmora::api::asset_library {

using core::AppResult;

AppResult<nlohmann::ordered_json> create_asset_library_item(app::AppState const& state, CreateAssetLibraryItemPayload const& payload)
{
    return write_json(TRY(state.create_asset_library_item(payload.request)));
}

AppResult<nlohmann::ordered_json> list_asset_library_items(app::AppState const& state)
{
    // Starts as an array so that an empty library answers [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (auto const& item : TRY(state.asset_library_repository().list_all()))
        out.push_back(write_json(item));
    return out;
}

AppResult<void> delete_asset_library_item(app::AppState const& state, DeleteAssetLibraryItemPayload const& payload)
{
    using core::library::RemoveAssetFile;
    return state.delete_asset_library_item(payload.id, payload.remove_file ? RemoveAssetFile::Yes : RemoveAssetFile::No);
}

} // namespace velmora::api::asset_library
