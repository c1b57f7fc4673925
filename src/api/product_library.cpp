/*
 * Runs the product library commands: reads go to the product repository, while changes go through
 * AppState, and results are written as JSON. The full list is the exception, since it comes back
 * as already encoded text that the database can keep between calls.
 */
#include "api/product_library.h"

#include "api/kept_answer.h"
#include "app_state/app_state.h"

namespace velmora::api::product_library {

using core::AppResult;

AppResult<EncodedAnswer> list_library_products(app::AppState const& state)
{
    // Asked on every visit of the library.
    auto const& products = state.product_library_repository();
    // The key must differ from any other kept in the same database, or one read would be answered
    // with another's text. The lambda runs inside this call, so capturing the repository by
    // reference holds.
    return kept_answer(products.database(), "list_library_products", [&] { return products.list_all(); });
}

AppResult<nlohmann::ordered_json> get_library_product(app::AppState const& state, GetProductPayload const& payload)
{
    // An id without a product is not a failure; the empty result is written as null.
    auto const product = TRY(state.product_library_repository().get_by_id(payload.id));
    return write_json(product);
}

AppResult<nlohmann::ordered_json> create_product_with_base_image(
    app::AppState const& state, CreateProductWithBaseImagePayload const& payload)
{
    return write_json(TRY(state.create_product_with_base_image(payload.request)));
}

AppResult<nlohmann::ordered_json> set_library_product_base_image(app::AppState const& state, SetBaseImagePayload const& payload)
{
    auto const changed = TRY(state.set_library_product_base_image(payload.id, payload.selected_image_path));
    // The keys are spelled out here, and ordered_json keeps them in this order.
    return nlohmann::ordered_json {{"product", write_json(changed.product)}, {"snapshotJson", write_json(changed.snapshot_json)}};
}

AppResult<nlohmann::ordered_json> rename_library_product(app::AppState const& state, RenameProductPayload const& payload)
{
    return write_json(TRY(state.rename_library_product(payload.id, payload.name)));
}

AppResult<nlohmann::ordered_json> update_library_product_selling_points(
    app::AppState const& state, UpdateProductSellingPointsPayload const& payload)
{
    return write_json(TRY(state.update_library_product_selling_points(payload.id, payload.selling_points)));
}

AppResult<void> delete_library_product(app::AppState const& state, DeleteProductPayload const& payload)
{
    using core::library::RemoveProductDir;
    // Turns the wire's bool into the named choice AppState takes; false leaves the product's
    // folder in place.
    return state.delete_library_product(payload.id, payload.remove_product_dir ? RemoveProductDir::Yes : RemoveProductDir::No);
}

} // namespace velmora::api::product_library
