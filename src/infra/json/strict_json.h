#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

// The strict JSON reader: a parser that keeps what decoding needs (member
// order, repeated keys, exact integers, source positions) and decoders whose
// error texts are part of our contract with users and tests.
namespace velmora::infra::json {

// Line is 1-based; column counts the bytes consumed on that line, so it is 0
// right after a line feed.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;

    friend bool operator==(Position const&, Position const&) = default;
};

// Outside JSON may nest containers this deep, less one: the container opened
// at this depth is refused with `kRecursionLimitExceeded`.
inline constexpr std::size_t kNestingLimit = 128;
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

enum class ValueKind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

// One JSON value. Objects keep every member in document order, repeated keys
// included. Integers stay exact: a non-negative one that fits 64 bits is
// Unsigned, a negative one that fits is Signed, anything else (fractions,
// exponents, `-0`, larger magnitudes) is Float. Values parsed from text carry
// their positions; values built from nlohmann JSON carry none.
class Value {
public:
    Value(); // null

    static Value from_nlohmann(nlohmann::json const& json);
    // A repeated key keeps its first place and its last value.
    nlohmann::ordered_json to_nlohmann() const;

    ValueKind kind() const;
    bool is_null() const { return kind() == ValueKind::Null; }
    // Each accessor answers only for its own kind.
    std::optional<bool> as_bool() const;
    std::optional<std::uint64_t> as_unsigned() const;
    std::optional<std::int64_t> as_signed() const;
    std::optional<double> as_float() const;
    std::string const* as_string() const;
    std::vector<Value> const* as_array() const;
    std::vector<Member> const* as_object() const;

    // Just before the value's first byte, and just after its last.
    std::optional<Position> begin_position() const { return m_begin; }
    std::optional<Position> end_position() const { return m_end; }

private:
    friend class TextParser;
    using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, std::vector<Value>,
        std::vector<Member>>;

    explicit Value(Data data);

    Data m_data;
    std::optional<Position> m_begin;
    std::optional<Position> m_end;
};

struct Member {
    std::string key;
    // Where the reader stands after the key and the blanks before its colon:
    // a repeated field is reported there. Only for parsed text.
    std::optional<Position> key_position;
    Value value;
};

// Strict RFC 8259: one value, blanks around it only (space, tab, CR, LF),
// nesting up to 127 levels. Errors read "{problem} at line {l} column {c}".
core::AppResult<Value> parse(std::string_view text);

// Scalar readers. A wrong kind reads "invalid type: {found}, expected {what}",
// an integer outside the target "invalid value: integer `{n}`, expected {what}";
// both end with " at line {l} column {c}" when the value has a position.
core::AppResult<std::uint16_t> read_u16(Value const& value);
core::AppResult<std::uint32_t> read_u32(Value const& value);
core::AppResult<std::uint64_t> read_u64(Value const& value);
core::AppResult<std::int64_t> read_i64(Value const& value);
core::AppResult<double> read_f64(Value const& value);
core::AppResult<bool> read_bool(Value const& value);
core::AppResult<std::string> read_string(Value const& value);
// null gives nullopt.
core::AppResult<std::optional<std::string>> read_optional_string(Value const& value);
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
