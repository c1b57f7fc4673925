/*
 * Accepts a value of every kind and returns it as key-sorted nlohmann JSON.
 */
#include "infra/json/json_record.h"

namespace velmora::infra::json {

core::AppResult<nlohmann::json> read_any(Value const& value) { return value.to_sorted_nlohmann(); }

} // namespace velmora::infra::json
