/*
 * Stores one JSON value in a variant and converts it from and to nlohmann JSON. The accessors ask
 * the variant for their own alternative and answer nothing for another kind. All conversions
 * recurse through containers: from_nlohmann builds items and members without positions,
 * to_nlohmann keeps the member order and to_sorted_nlohmann sorts by key. The two outward ones
 * share helpers for arrays and scalars but fill objects themselves, because their maps are filled
 * in different ways.
 */
#include "infra/json/json_value.h"

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace velmora::infra::json {

Value::Value() = default;

Value::Value(Data data)
    : m_data(std::move(data))
{
}

// The cast works because ValueKind lists its kinds in the order of the alternatives in Data: index
// 2 holds std::uint64_t and Unsigned is 2. Reordering one without the other would mislabel values.
ValueKind Value::kind() const { return static_cast<ValueKind>(m_data.index()); }

std::optional<bool> Value::as_bool() const
{
    auto const* found = std::get_if<bool>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<std::uint64_t> Value::as_unsigned() const
{
    auto const* found = std::get_if<std::uint64_t>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<std::int64_t> Value::as_signed() const
{
    auto const* found = std::get_if<std::int64_t>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<double> Value::as_float() const
{
    auto const* found = std::get_if<double>(&m_data);
    return found ? std::optional(*found) : std::nullopt;
}

// This and the two accessors below return a pointer into the value itself, or null for another
// kind. The pointer must not outlive the value or a change to it.
std::string const* Value::as_string() const { return std::get_if<std::string>(&m_data); }
std::vector<Value> const* Value::as_array() const { return std::get_if<std::vector<Value>>(&m_data); }
std::vector<Member> const* Value::as_object() const { return std::get_if<std::vector<Member>>(&m_data); }

Value Value::from_nlohmann(nlohmann::json const& json)
{
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
    case Type::discarded: return Value();
    // Naming the alternative leaves no room for an implicit conversion to pick another number
    // type.
    case Type::boolean: return Value(Data(std::in_place_type<bool>, json.get<bool>()));
    case Type::number_unsigned: return Value(Data(std::in_place_type<std::uint64_t>, json.get<std::uint64_t>()));
    case Type::number_integer: {
        auto number = json.get<std::int64_t>();
        // nlohmann may hold a non-negative number as signed, for example one built from an int 5.
        // It becomes Unsigned here, so that Signed means negative, which the integer readers rely
        // on when they choose an error.
        if (number >= 0)
            return Value(Data(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(number)));
        return Value(Data(std::in_place_type<std::int64_t>, number));
    }
    case Type::number_float: return Value(Data(std::in_place_type<double>, json.get<double>()));
    case Type::string: return Value(Data(std::in_place_type<std::string>, json.get_ref<std::string const&>()));
    case Type::binary: {
        std::vector<Value> bytes;
        // Binary data has no JSON form, so each byte becomes an Unsigned item: the bytes 01 FF
        // read as [1, 255].
        for (auto byte : json.get_binary())
            bytes.push_back(Value(Data(std::in_place_type<std::uint64_t>, byte)));
        return Value(Data(std::move(bytes)));
    }
    case Type::array: {
        std::vector<Value> items;
        items.reserve(json.size());
        for (auto const& item : json)
            items.push_back(from_nlohmann(item));
        return Value(Data(std::move(items)));
    }
    case Type::object: {
        std::vector<Member> members;
        members.reserve(json.size());
        // nlohmann::json iterates its objects by sorted key, so the members come out in that
        // order.
        for (auto entry = json.begin(); entry != json.end(); ++entry)
            members.push_back(Member {entry.key(), std::nullopt, from_nlohmann(entry.value())});
        return Value(Data(std::move(members)));
    }
    }
    return Value();
}

namespace {

// Objects up to this size find a repeated key by a scan of their entries.
constexpr std::size_t kScannedObjectMembers = 16;

// Converts every kind but the containers. Null takes the default branch, and an array or object
// would too and turn into null, so callers must handle those first.
template <class Json>
Json scalar_to(Value const& value)
{
    switch (value.kind()) {
    case ValueKind::Bool: return *value.as_bool();
    case ValueKind::Unsigned: return *value.as_unsigned();
    case ValueKind::Signed: return *value.as_signed();
    case ValueKind::Float: return *value.as_float();
    case ValueKind::String: return *value.as_string();
    default: return nullptr;
    }
}

template <class Json, class Convert>
Json array_of(std::vector<Value> const& items, Convert convert)
{
    auto out = Json::array();
    // nlohmann JSON has no reserve of its own, so the underlying array is reached for it.
    out.template get_ref<typename Json::array_t&>().reserve(items.size());
    for (auto const& item : items)
        out.push_back(convert(item));
    return out;
}

} // namespace

nlohmann::ordered_json Value::to_nlohmann() const
{
    switch (kind()) {
    case ValueKind::Array:
        return array_of<nlohmann::ordered_json>(std::get<std::vector<Value>>(m_data), [](Value const& item) { return item.to_nlohmann(); });
    case ValueKind::Object: {
        auto out = nlohmann::ordered_json::object();
        // The ordered map is a vector of pairs underneath, which is what allows reserving,
        // positions as indexes and appending without a lookup.
        auto& entries = out.get_ref<nlohmann::ordered_json::object_t&>();
        auto const& members = std::get<std::vector<Member>>(m_data);
        entries.reserve(members.size());
        // The ordered map looks keys up linearly; an index keeps big objects linear.
        std::unordered_map<std::string_view, std::size_t> index_of_key;
        bool const indexed = members.size() > kScannedObjectMembers;
        for (auto const& member : members) {
            auto found = entries.end();
            if (indexed) {
                // The index is taken before the append, so it is the place the new entry is about
                // to get. With many members, "a":1, "b":2, "a":3 stores a at 0; the third member
                // finds 0 and replaces the 1, leaving a:3, b:2. The views used as keys point into
                // the members, which outlive the index.
                auto [at, inserted] = index_of_key.try_emplace(member.key, entries.size());
                if (!inserted)
                    found = entries.begin() + static_cast<std::ptrdiff_t>(at->second);
            } else {
                found = std::ranges::find(
                    entries, std::string_view(member.key), [](auto const& entry) { return std::string_view(entry.first); });
            }
            if (found == entries.end())
                entries.emplace_back(member.key, member.value.to_nlohmann());
            else
                found->second = member.value.to_nlohmann();
        }
        return out;
    }
    default: return scalar_to<nlohmann::ordered_json>(*this);
    }
}

nlohmann::json Value::to_sorted_nlohmann() const
{
    switch (kind()) {
    case ValueKind::Array:
        return array_of<nlohmann::json>(std::get<std::vector<Value>>(m_data), [](Value const& item) { return item.to_sorted_nlohmann(); });
    case ValueKind::Object: {
        auto out = nlohmann::json::object();
        auto& entries = out.get_ref<nlohmann::json::object_t&>();
        // Members are visited in document order, so assigning over an earlier entry leaves the
        // last value of a repeated key.
        for (auto const& member : std::get<std::vector<Member>>(m_data))
            entries.insert_or_assign(member.key, member.value.to_sorted_nlohmann());
        return out;
    }
    default: return scalar_to<nlohmann::json>(*this);
    }
}

} // namespace velmora::infra::json
