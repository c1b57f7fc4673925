#include "products/record_json.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/error_format.h"

namespace velmora::products::record_json {

using infra::json::ValueKind;

namespace {

constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
constexpr std::string_view kInvalidValue = "invalid value: integer `{}`, expected i32";
constexpr std::string_view kAtPosition = "{} at line {} column {}";
constexpr std::string_view kExpectedI32 = "i32";
constexpr std::string_view kExpectedMap = "a map";

std::string describe(Value const& value)
{
    switch (value.kind()) {
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return fmt::format("boolean `{}`", *value.as_bool());
    case ValueKind::Unsigned: return fmt::format("integer `{}`", *value.as_unsigned());
    case ValueKind::Signed: return fmt::format("integer `{}`", *value.as_signed());
    case ValueKind::Float: return fmt::format("floating point `{}`", nlohmann::json(*value.as_float()).dump());
    case ValueKind::String: return fmt::format("string {}", nlohmann::json(*value.as_string()).dump());
    case ValueKind::Array: return "sequence";
    case ValueKind::Object: return "map";
    }
    return {};
}

template <class Mapped, class Reader>
core::AppResult<std::map<std::string, Mapped>> read_map(Value const& value, Reader reader)
{
    auto const* members = value.as_object();
    if (members == nullptr)
        return invalid_type(value, kExpectedMap);
    std::map<std::string, Mapped> result;
    for (auto const& member : *members)
        result.insert_or_assign(member.key, TRY(reader(member.value)));
    return result;
}

} // namespace

std::unexpected<core::AppError> error_at(std::string message, std::optional<infra::json::Position> position)
{
    if (!position)
        return core::app_error(std::move(message));
    return core::format_error(kAtPosition, message, position->line, position->column);
}

std::unexpected<core::AppError> invalid_type(Value const& value, std::string_view expected)
{
    bool const container = value.kind() == ValueKind::Array || value.kind() == ValueKind::Object;
    return error_at(
        fmt::format(fmt::runtime(kInvalidType), describe(value), expected), container ? value.begin_position() : value.end_position());
}

nlohmann::json to_sorted_json(Value const& value)
{
    switch (value.kind()) {
    case ValueKind::Null: return nullptr;
    case ValueKind::Bool: return *value.as_bool();
    case ValueKind::Unsigned: return *value.as_unsigned();
    case ValueKind::Signed: return *value.as_signed();
    case ValueKind::Float: return *value.as_float();
    case ValueKind::String: return *value.as_string();
    case ValueKind::Array: {
        auto out = nlohmann::json::array();
        for (auto const& item : *value.as_array())
            out.push_back(to_sorted_json(item));
        return out;
    }
    case ValueKind::Object: {
        auto out = nlohmann::json::object();
        for (auto const& member : *value.as_object())
            out[member.key] = to_sorted_json(member.value);
        return out;
    }
    }
    return nullptr;
}

core::AppResult<nlohmann::json> read_any_json(Value const& value) { return to_sorted_json(value); }

core::AppResult<std::int32_t> read_i32(Value const& value)
{
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    if (auto number = value.as_unsigned()) {
        if (*number > static_cast<std::uint64_t>(max))
            return error_at(fmt::format(fmt::runtime(kInvalidValue), *number), value.end_position());
        return static_cast<std::int32_t>(*number);
    }
    if (auto number = value.as_signed()) {
        if (*number < min)
            return error_at(fmt::format(fmt::runtime(kInvalidValue), *number), value.end_position());
        return static_cast<std::int32_t>(*number);
    }
    return invalid_type(value, kExpectedI32);
}

core::AppResult<std::map<std::string, std::string>> read_string_map(Value const& value)
{
    return read_map<std::string>(value, infra::json::read_string);
}

core::AppResult<std::map<std::string, nlohmann::json>> read_json_map(Value const& value)
{
    return read_map<nlohmann::json>(value, read_any_json);
}

nlohmann::ordered_json number_or_null(std::optional<double> const& value)
{
    if (!value || !std::isfinite(*value))
        return nullptr;
    return *value;
}

} // namespace velmora::products::record_json
