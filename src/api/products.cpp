/*
 * Answers the catalog and runtime-environment commands by calling the product manager, the cloud
 * API or the application state and writing the result as JSON. A failed call leaves through TRY
 * with its own error, so JSON is written from a successful result alone.
 */
#include "api/products.h"

#include "api/command_table.h"
#include "app_state/app_state.h"
#include "core/base/error_format.h"
#include "infra/cloud_api/product_option.h"

namespace velmora::api::products {

core::AppResult<nlohmann::ordered_json> list_products(app::AppState const& state)
{
    return infra::json::write_json(TRY(state.product_manager().ensure_catalog_loaded()));
}

core::AppResult<nlohmann::ordered_json> fetch_product_option(app::AppState const& state, FetchProductOptionPayload const& payload)
{
    // Borrows the payload's text without copying it, so the payload must outlive the fetch; stays
    // empty when no locale was sent.
    std::optional<std::string_view> locale;
    if (payload.locale)
        locale = *payload.locale;
    auto const option = TRY(infra::cloud_api::fetch_product_option(state.config(), payload.access_token, payload.option_key, locale));
    return infra::json::write_json(option);
}

core::AppResult<nlohmann::ordered_json> sync_products_from_cloud(app::AppState const& state, SyncProductsFromCloudPayload const& payload)
{
    // The manager trims the locale and sends none when it is blank.
    return infra::json::write_json(TRY(state.product_manager().sync_catalog_from_cloud(payload.locale)));
}

core::AppResult<nlohmann::ordered_json> list_runtime_env_configs(app::AppState const& state)
{
    return infra::json::write_json(TRY(state.product_manager().ensure_runtime_env_loaded()));
}

core::AppResult<nlohmann::ordered_json> refresh_runtime_env_configs(app::AppState const& state)
{
    // A refresh that cannot be started ends the command with an error, and the status is then not
    // read.
    if (auto spawned = state.spawn_refresh_runtime_env_configs(); !spawned)
        return core::format_error(kBackgroundJoinFailed, spawned.error().message);
    return write_json(TRY(state.runtime_manager().status()));
}

} // namespace velmora::api::products
