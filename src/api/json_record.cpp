/*
 * Copies any strict-reader value into nlohmann::json, refusing none.
 */
#include "api/json_record.h"

namespace velmora::api {

core::AppResult<nlohmann::json> read_any(infra::json::Value const& value) { return nlohmann::json(value.to_nlohmann()); }

} // namespace velmora::api
