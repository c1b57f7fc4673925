#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "infra/json/json_value.h"
#include "infra/json/strict_json_parser.h"

// The strict JSON reader: a parser that keeps what decoding needs (member
// order, repeated keys, exact integers, source positions) and, here, the
// decoders, whose error texts (decode_errors.h) are part of our contract with
// users and tests.
namespace velmora::infra::json {

// Scalar readers. A wrong kind reads "invalid type: {found}, expected {what}",
// an integer outside the target "invalid value: integer `{n}`, expected {what}";
// both end with " at line {l} column {c}" when the value has a position.
core::AppResult<std::uint16_t> read_u16(Value const& value);
core::AppResult<std::uint32_t> read_u32(Value const& value);
core::AppResult<std::uint64_t> read_u64(Value const& value);
core::AppResult<std::int32_t> read_i32(Value const& value);
core::AppResult<std::int64_t> read_i64(Value const& value);
core::AppResult<double> read_f64(Value const& value);
core::AppResult<bool> read_bool(Value const& value);
core::AppResult<std::string> read_string(Value const& value);
// null gives nullopt.
core::AppResult<std::optional<std::string>> read_optional_string(Value const& value);
core::AppResult<std::optional<bool>> read_optional_bool(Value const& value);
core::AppResult<std::vector<std::string>> read_string_list(Value const& value);

struct FieldSpec {
    std::string_view name;
    std::function<core::AppResult<void>(Value const&)> read;
    bool required = false;
};

// Walks the members in document order: a known key goes to its reader as it
// is met, a known key met twice fails with "duplicate field `{name}`", unknown
// keys are skipped whatever they hold. Then the first required field (in
// `fields` order) never met fails with "missing field `{name}`" at the end of
// the object.
core::AppResult<void> decode_object(Value const& value, std::string_view struct_name, std::span<FieldSpec const> fields);

// Parses `text` and hands the root to `decode` (Value const& -> AppResult<T>).
template <class Decode>
std::invoke_result_t<Decode, Value const&> decode_text(std::string_view text, Decode&& decode)
{
    auto root = parse(text);
    if (!root)
        return std::unexpected(std::move(root).error());
    return std::forward<Decode>(decode)(*root);
}

} // namespace velmora::infra::json
