#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/json/json_value.h"

// The error texts of the strict reader, worded as users and tests read them.
namespace velmora::infra::json {

// `message`, followed by " at line {l} column {c}" when the position is known.
std::unexpected<core::AppError> error_at(std::string message, std::optional<Position> position);

// "invalid type: {found}, expected {expected}"; a container is reported where
// it starts, anything else where it ends.
std::unexpected<core::AppError> invalid_type(Value const& value, std::string_view expected);
// "invalid value: {found}, expected {expected}" where the value ends.
std::unexpected<core::AppError> invalid_value(Value const& value, std::string_view expected);

// "duplicate field `{name}`" at the repeated key.
std::unexpected<core::AppError> duplicate_field(std::string_view name, Member const& repeated);
// "missing field `{name}`" at the end of the object.
std::unexpected<core::AppError> missing_field(std::string_view name, Value const& object);

} // namespace velmora::infra::json
