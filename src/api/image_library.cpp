/*
 * Answers the model and scene library commands as JSON. Both libraries follow the same path:
 * AppState carries out the action, then the repository of that same library supplies the kind that
 * decides how an item is written. A function must therefore pair its action with its own library's
 * repository. Lists become arrays, orders become an object of item and task, and deletions carry
 * no value.
 */
#include "api/image_library.h"

#include "app_state/app_state.h"

namespace velmora::api::image_library {

using core::AppResult;
using infra::db::ImageLibraryRepository;

namespace {

AppResult<nlohmann::ordered_json> list_json(ImageLibraryRepository const& repository)
{
    // Starts as an explicit array so that an empty library answers [] and not null, which a
    // default-made JSON value would be.
    auto out = nlohmann::ordered_json::array();
    // A failed read returns its error here, not an empty list.
    for (auto const& item : TRY(repository.list_all()))
        out.push_back(item.to_json(repository.kind()));
    return out;
}

nlohmann::ordered_json order_json(ImageLibraryRepository const& repository, core::library::ImageLibraryOrder const& order)
{
    // Two pairs that each start with a string make the JSON library build an object, with the
    // kind's item_key first and "task" second; ordered_json keeps that order.
    return {{repository.kind().item_key, order.item.to_json(repository.kind())}, {"task", write_json(order.task)}};
}

} // namespace

AppResult<nlohmann::ordered_json> list_model_library_items(app::AppState const& state)
{
    return list_json(state.model_library_repository());
}

AppResult<nlohmann::ordered_json> create_model_library_item(app::AppState const& state, CreateImageLibraryPayload const& payload)
{
    // A failed creation returns before order_json runs, so an answer with an item always has its
    // task too.
    return order_json(state.model_library_repository(), TRY(state.create_model_library_item(payload.form_input, payload.access_token)));
}

AppResult<nlohmann::ordered_json> regenerate_model_library_item(app::AppState const& state, RegenerateImageLibraryPayload const& payload)
{
    return order_json(
        state.model_library_repository(), TRY(state.regenerate_model_library_item(payload.id, payload.form_input, payload.access_token)));
}

AppResult<void> delete_model_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload)
{
    return state.delete_model_library_item(payload.id);
}

AppResult<nlohmann::ordered_json> list_scene_library_items(app::AppState const& state)
{
    return list_json(state.scene_library_repository());
}

AppResult<nlohmann::ordered_json> create_scene_library_item(app::AppState const& state, CreateImageLibraryPayload const& payload)
{
    return order_json(state.scene_library_repository(), TRY(state.create_scene_library_item(payload.form_input, payload.access_token)));
}

AppResult<nlohmann::ordered_json> regenerate_scene_library_item(app::AppState const& state, RegenerateImageLibraryPayload const& payload)
{
    return order_json(
        state.scene_library_repository(), TRY(state.regenerate_scene_library_item(payload.id, payload.form_input, payload.access_token)));
}

AppResult<void> delete_scene_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload)
{
    return state.delete_scene_library_item(payload.id);
}

AppResult<nlohmann::ordered_json> import_scene_library_item(app::AppState const& state, ImportSceneLibraryPayload const& payload)
{
    // An import yields an item without a task, so the bare item is the answer, not the item and
    // task pair.
    return TRY(state.import_scene_library_item(payload.scene_name, payload.source_image_path))
        .to_json(state.scene_library_repository().kind());
}

} // namespace velmora::api::image_library
