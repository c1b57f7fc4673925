#pragma once

#include <span>
#include <string_view>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

namespace velmora::infra::json {

inline constexpr std::string_view kInvalidLength = "invalid length {}, expected {}";
inline constexpr std::string_view kExpectedStructWithElements = "struct {} with {} elements";
inline constexpr std::string_view kExpectedFewerElements = "fewer elements in array";

// How many values an array form of a record must hold.
enum class ArrayLength {
    EveryField,
    // The array may end after its last required field; the optional fields
    // after it stay unset.
    ThroughLastRequired,
};

// A record given as an object (as `decode_object`) or as an array of its
// values in declaration order: every field takes the element at its place; a
// shorter array fails with an invalid length naming the record and its field
// count, a longer one with an invalid length asking for fewer.
core::AppResult<void> decode_record(
    Value const& value, std::string_view struct_name, std::span<FieldSpec const> fields, ArrayLength length = ArrayLength::EveryField);

} // namespace velmora::infra::json
