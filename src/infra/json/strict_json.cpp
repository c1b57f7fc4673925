/*
 * Turns parsed values into C++ scalars, strings, string lists and records, or into an error that
 * names what was expected. The integer readers pick between two errors: an integer outside the
 * target's range is an invalid value, any other kind an invalid type. decode_object matches
 * members to field specs by name and lets each spec's reader store its own result, then looks for
 * required fields that were never met.
 */
#include "infra/json/strict_json.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "infra/json/decode_errors.h"

namespace velmora::infra::json {

using core::AppResult;

namespace {

// What a reader expected.
constexpr std::string_view kExpectedU16 = "u16";
constexpr std::string_view kExpectedU32 = "u32";
constexpr std::string_view kExpectedU64 = "u64";
constexpr std::string_view kExpectedI32 = "i32";
constexpr std::string_view kExpectedI64 = "i64";
constexpr std::string_view kExpectedF64 = "f64";
constexpr std::string_view kExpectedBoolean = "a boolean";
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedSequence = "a sequence";
constexpr std::string_view kExpectedStruct = "struct {}";

template <class Unsigned>
AppResult<Unsigned> read_unsigned(Value const& value, std::string_view expected)
{
    // A Float is not accepted even when it is whole: 1.0 is an invalid type. So is
    // 18446744073709551616, which is too large for 64 bits and was therefore parsed as a Float.
    if (auto number = value.as_unsigned()) {
        if (*number > std::numeric_limits<Unsigned>::max())
            return invalid_value(value, expected);
        return static_cast<Unsigned>(*number);
    }
    // Signed values are negative, so they are integers out of range for an unsigned target, not
    // values of a wrong type.
    if (value.kind() == ValueKind::Signed)
        return invalid_value(value, expected);
    return invalid_type(value, expected);
}

} // namespace

AppResult<std::uint16_t> read_u16(Value const& value) { return read_unsigned<std::uint16_t>(value, kExpectedU16); }
AppResult<std::uint32_t> read_u32(Value const& value) { return read_unsigned<std::uint32_t>(value, kExpectedU32); }
AppResult<std::uint64_t> read_u64(Value const& value) { return read_unsigned<std::uint64_t>(value, kExpectedU64); }

AppResult<std::int64_t> read_i64(Value const& value)
{
    if (auto number = value.as_signed())
        return *number;
    if (auto number = value.as_unsigned()) {
        // Non-negative integers arrive as Unsigned, so the upper bound is tested here:
        // 9223372036854775807 passes and 9223372036854775808 is refused.
        if (*number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_value(value, kExpectedI64);
        return static_cast<std::int64_t>(*number);
    }
    return invalid_type(value, kExpectedI64);
}

AppResult<std::int32_t> read_i32(Value const& value)
{
    auto const in_range = [](auto number) {
        return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
    };
    if (auto number = value.as_signed())
        return in_range(*number) ? AppResult<std::int32_t>(static_cast<std::int32_t>(*number)) : invalid_value(value, kExpectedI32);
    // The limit is cast to unsigned so that both sides of the comparison have the same signedness;
    // 2147483648 is the first value refused.
    if (auto number = value.as_unsigned())
        return *number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            ? AppResult<std::int32_t>(static_cast<std::int32_t>(*number))
            : invalid_value(value, kExpectedI32);
    return invalid_type(value, kExpectedI32);
}

AppResult<double> read_f64(Value const& value)
{
    if (auto number = value.as_float())
        return *number;
    // Integers are accepted as floats, so 3 reads as 3.0. Those beyond 2 to the 53rd may be
    // rounded to the nearest double.
    if (auto number = value.as_unsigned())
        return static_cast<double>(*number);
    if (auto number = value.as_signed())
        return static_cast<double>(*number);
    return invalid_type(value, kExpectedF64);
}

AppResult<bool> read_bool(Value const& value)
{
    if (auto flag = value.as_bool())
        return *flag;
    return invalid_type(value, kExpectedBoolean);
}

AppResult<std::string> read_string(Value const& value)
{
    if (auto const* text = value.as_string())
        return *text;
    return invalid_type(value, kExpectedString);
}

AppResult<std::optional<std::string>> read_optional_string(Value const& value)
{
    if (value.is_null())
        return std::nullopt;
    return TRY(read_string(value));
}

AppResult<std::optional<bool>> read_optional_bool(Value const& value)
{
    if (value.is_null())
        return std::nullopt;
    return TRY(read_bool(value));
}

AppResult<std::vector<std::string>> read_string_list(Value const& value)
{
    auto const* items = value.as_array();
    if (!items)
        return invalid_type(value, kExpectedSequence);
    std::vector<std::string> texts;
    texts.reserve(items->size());
    // The first item that is not a string ends the read with that item's own error and position;
    // the texts gathered so far are dropped.
    for (auto const& item : *items)
        texts.push_back(TRY(read_string(item)));
    return texts;
}

AppResult<void> decode_object(Value const& value, std::string_view struct_name, std::span<FieldSpec const> fields)
{
    auto const* members = value.as_object();
    if (!members)
        return invalid_type(value, fmt::format(fmt::runtime(kExpectedStruct), struct_name));
    // Runs parallel to `fields`: seen[i] is set once the member for fields[i] has been met.
    std::vector<bool> seen(fields.size(), false);
    for (auto const& member : *members) {
        auto field = std::find_if(fields.begin(), fields.end(), [&](FieldSpec const& spec) { return spec.name == member.key; });
        if (field == fields.end())
            continue;
        auto index = static_cast<std::size_t>(field - fields.begin());
        // Tested before the reader runs, so a repeated member never overwrites the first value,
        // and a second value of a wrong type is still reported as a duplicate.
        if (seen[index])
            return duplicate_field(field->name, member);
        seen[index] = true;
        // Readers store as they go: when a later member fails, the targets of earlier ones already
        // hold their new values.
        TRY_VOID(field->read(member.value));
    }
    // Runs after the whole walk, so a mistyped or repeated field is reported ahead of a missing
    // one.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i])
            return missing_field(fields[i].name, value);
    }
    return {};
}

} // namespace velmora::infra::json
