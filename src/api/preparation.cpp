/*
 * Answers the preparation commands through AppState and its preparation manager, writing results
 * as JSON. Commands that use the manager directly look up a given product type first, so an
 * unknown one fails before the manager is asked. The status and prepare commands pass the type
 * straight to AppState.
 */
#include "api/preparation.h"

#include "app_state/app_state.h"

namespace velmora::api::preparation {

using core::preparation::find_product;

core::AppResult<nlohmann::ordered_json> get_product_preparation_status(app::AppState const& state, PreparationStatusPayload const& payload)
{
    // A lightweight flag left out counts as false.
    return write_json(TRY(state.product_preparation_status(payload.product_type, payload.lightweight.value_or(false))));
}

core::AppResult<nlohmann::ordered_json> get_product_preparation_progress(
    app::AppState const& state, PreparationProgressPayload const& payload)
{
    // Called for its failure alone; the product found is not used.
    TRY(find_product(state.product_manager(), payload.product_type));
    auto const progress = state.preparation_manager().get_progress(payload.product_type);
    return write_json(progress);
}

core::AppResult<void> prepare_product(app::AppState const& state, PrepareProductPayload const& payload)
{
    return state.prepare_product(payload.product_type);
}

core::AppResult<void> cancel_prepare_product(app::AppState const& state, PrepareProductPayload const& payload)
{
    TRY(find_product(state.product_manager(), payload.product_type));
    // Nothing comes back to test, so success means the request was handed over, not that a run has
    // stopped.
    state.preparation_manager().request_cancel(payload.product_type);
    return {};
}

core::AppResult<nlohmann::ordered_json> list_product_preparation_history(
    app::AppState const& state, PreparationHistoryPayload const& payload)
{
    // Without a type there is nothing to look up, and the empty optional passed on below asks for
    // the runs of all products.
    if (payload.product_type)
        TRY(find_product(state.product_manager(), *payload.product_type));
    auto const runs = TRY(state.preparation_manager().repository().list_history(payload.product_type));
    auto answer = nlohmann::ordered_json::array();
    for (auto const& run : runs)
        answer.push_back(write_json(run));
    return answer;
}

} // namespace velmora::api::preparation
