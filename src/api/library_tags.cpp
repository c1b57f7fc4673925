/*
 * Serves the tag commands of both libraries by picking a family's repository at compile time and
 * turning what it returns into JSON. The Commands bodies are written once as templates and
 * instantiated here for the two families, which lets the header hold declarations alone. Replacing
 * the tags of one product or asset goes through AppState instead of a tag repository. A failure
 * below is handed back to the caller unchanged.
 */
#include "api/library_tags.h"

#include "app_state/app_state.h"

namespace velmora::api::library_tags {

using core::AppResult;
using infra::db::LibraryTagRepository;

namespace {

template <Family Which>
LibraryTagRepository const& repository_of(app::AppState const& state)
{
    // Both branches give the same repository type, so the family decides only which accessor is
    // called. A Family value other than Products would take the asset branch.
    if constexpr (Which == Family::Products)
        return state.product_tag_repository();
    else
        return state.asset_library_tag_repository();
}

} // namespace

template <Family Which, class CreatePayload, class DeletePayload>
AppResult<nlohmann::ordered_json> Commands<Which, CreatePayload, DeletePayload>::list_tags(app::AppState const& state)
{
    // Made as an array before the loop, so a family without tags answers [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (auto const& tag : TRY(repository_of<Which>(state).list_all()))
        out.push_back(write_json(tag));
    return out;
}

template <Family Which, class CreatePayload, class DeletePayload>
AppResult<nlohmann::ordered_json> Commands<Which, CreatePayload, DeletePayload>::create_tag(
    app::AppState const& state, CreatePayload const& payload)
{
    return write_json(TRY(repository_of<Which>(state).create(payload.name)));
}

template <Family Which, class CreatePayload, class DeletePayload>
AppResult<void> Commands<Which, CreatePayload, DeletePayload>::delete_tag(app::AppState const& state, DeletePayload const& payload)
{
    return repository_of<Which>(state).remove(payload.id);
}

template <Family Which, class CreatePayload, class DeletePayload>
AppResult<nlohmann::ordered_json> Commands<Which, CreatePayload, DeletePayload>::list_assignments(app::AppState const& state)
{
    auto const& repository = repository_of<Which>(state);
    auto out = nlohmann::ordered_json::array();
    // The repository that lists the assignments also builds their JSON, where list_tags uses
    // write_json.
    for (auto const& assignment : TRY(repository.list_assignments()))
        out.push_back(repository.assignment_json(assignment));
    return out;
}

// The member bodies are visible only in this file, so other sources can link to these two
// instantiations alone; another family needs its own line here.
template struct Commands<Family::Products, CreateProductTagPayload, DeleteProductTagPayload>;
template struct Commands<Family::Assets, CreateAssetLibraryTagPayload, DeleteAssetLibraryTagPayload>;

AppResult<void> set_product_tags(app::AppState const& state, SetProductTagsPayload const& payload)
{
    return state.set_product_tags(payload.product_id, payload.tag_ids);
}

AppResult<void> set_asset_library_tags(app::AppState const& state, SetAssetLibraryTagsPayload const& payload)
{
    return state.set_asset_library_tags(payload.asset_id, payload.tag_ids);
}

} // namespace velmora::api::library_tags
