#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora::infra::json {

// Line is 1-based; column counts the bytes consumed on that line, so it is 0
// right after a line feed.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;

    friend bool operator==(Position const&, Position const&) = default;
};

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
    // As nlohmann's sorted JSON, made directly: a repeated key keeps its last value.
    nlohmann::json to_sorted_nlohmann() const;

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
    using Data
        = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, std::vector<Value>, std::vector<Member>>;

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

} // namespace velmora::infra::json
