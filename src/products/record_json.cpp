/*
 * Turns a JSON object into a sorted map keyed by member name. Both public readers share one
 * template, which refuses a value that is no object and hands each member's value to the reader it
 * was given.
 */
#include "products/record_json.h"

#include "infra/json/decode_errors.h"
#include "infra/json/json_record.h"

namespace velmora::products::record_json {

namespace {

constexpr std::string_view kExpectedMap = "a map";

template <class Mapped, class Reader>
core::AppResult<std::map<std::string, Mapped>> read_map(Value const& value, Reader reader)
{
    auto const* members = value.as_object();
    if (members == nullptr)
        return infra::json::invalid_type(value, kExpectedMap);
    std::map<std::string, Mapped> result;
    // A value its reader refuses ends the whole read with that error, so callers get no partly
    // filled map.
    for (auto const& member : *members)
        result.insert_or_assign(member.key, TRY(reader(member.value)));
    return result;
}

} // namespace

core::AppResult<std::map<std::string, std::string>> read_string_map(Value const& value)
{
    return read_map<std::string>(value, infra::json::read_string);
}

core::AppResult<std::map<std::string, nlohmann::json>> read_json_map(Value const& value)
{
    return read_map<nlohmann::json>(value, infra::json::read_any);
}

} // namespace velmora::products::record_json
