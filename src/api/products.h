#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::app {
class AppState;
}

// Bodies of the catalog and runtime-environment commands.
namespace velmora::api::products {

using namespace infra::json::records;

struct SyncProductsFromCloudPayload {
    std::optional<std::string> locale;

    static constexpr auto kJson = json_record("SyncProductsFromCloudPayload", RecordLayout::ObjectOrArray,
        json_field("locale", &SyncProductsFromCloudPayload::locale, infra::json::read_optional_string));
};

struct FetchProductOptionPayload {
    std::string access_token;
    std::string option_key;
    std::optional<std::string> locale;

    static constexpr auto kJson = json_record("FetchProductOptionPayload", RecordLayout::ObjectOrArray,
        json_field("accessToken", &FetchProductOptionPayload::access_token, infra::json::read_string, Presence::Required),
        json_field("optionKey", &FetchProductOptionPayload::option_key, infra::json::read_string, Presence::Required),
        json_field("locale", &FetchProductOptionPayload::locale, infra::json::read_optional_string));
};

core::AppResult<nlohmann::ordered_json> list_products(app::AppState const& state);
// The option list, or null when the key is blank or unknown to the service.
core::AppResult<nlohmann::ordered_json> fetch_product_option(app::AppState const& state, FetchProductOptionPayload const& payload);
core::AppResult<nlohmann::ordered_json> sync_products_from_cloud(app::AppState const& state, SyncProductsFromCloudPayload const& payload);
core::AppResult<nlohmann::ordered_json> list_runtime_env_configs(app::AppState const& state);
// Starts the refresh and answers the runtime status without waiting for it.
core::AppResult<nlohmann::ordered_json> refresh_runtime_env_configs(app::AppState const& state);

} // namespace velmora::api::products
