#include "api/preparation.h"

namespace velmora::api::preparation {

core::AppResult<nlohmann::ordered_json> get_product_preparation_status(app::AppState const& state, PreparationStatusPayload const& payload)
{
    return TRY(state.product_preparation_status(payload.product_type, payload.lightweight.value_or(false))).to_json();
}

core::AppResult<nlohmann::ordered_json> get_product_preparation_progress(
    app::AppState const& state, PreparationProgressPayload const& payload)
{
    auto const progress = state.preparation_manager().get_progress(payload.product_type);
    return progress ? progress->to_json() : nlohmann::ordered_json(nullptr);
}

} // namespace velmora::api::preparation
