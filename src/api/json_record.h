#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/field_readers.h"
#include "infra/json/record_reader.h"
#include "infra/json/strict_json.h"

// Records whose JSON form is described once, by a static table of fields
// (`kJson`), which serves both reading and writing:
//
//     struct GetTaskPayload {
//         std::string task_id;
//         static constexpr auto kJson = api::json_record("GetTaskPayload", RecordLayout::ObjectOrArray,
//             api::json_field("taskId", &GetTaskPayload::task_id, infra::json::read_string, Presence::Required));
//     };
namespace velmora::api {

using infra::json::Presence;

// What a reader accepts: an object only, or also an array of the values in
// field order.
enum class RecordLayout { Object, ObjectOrArray };

template <class Access, class Reader>
struct JsonField {
    std::string_view key;
    Access member; // a member pointer, or a callable giving the member
    Reader read; // Value const& -> AppResult<member type>
    Presence presence;
};

template <class... Fields>
struct JsonRecordTable {
    // Named in decoding errors.
    std::string_view name;
    RecordLayout layout;
    std::tuple<Fields...> fields;
};

// A member of a member, as a field of the outer record.
template <class Outer, class Inner, class Member>
struct NestedMember {
    Inner Outer::*outer;
    Member Inner::*inner;

    Member& operator()(Outer& record) const { return record.*outer.*inner; }
    Member const& operator()(Outer const& record) const { return record.*outer.*inner; }
};

template <class Outer, class Inner, class Member>
constexpr NestedMember<Outer, Inner, Member> nested(Inner Outer::*outer, Member Inner::*inner)
{
    return {outer, inner};
}

template <class Access, class Reader>
constexpr JsonField<Access, Reader> json_field(std::string_view key, Access member, Reader read, Presence presence = Presence::Optional)
{
    return {key, member, read, presence};
}

template <class... Fields>
constexpr JsonRecordTable<Fields...> json_record(std::string_view name, RecordLayout layout, Fields... fields)
{
    return {name, layout, {fields...}};
}

template <class T>
concept JsonRecord = requires
{
    T::kJson.fields;
};

struct JsonKey {
    std::string_view key;
    bool required;
};

// The keys of a record in field order.
template <JsonRecord Record>
inline constexpr auto kJsonKeys = std::apply(
    [](auto const&... field) {
        return std::array<JsonKey, sizeof...(field)> {JsonKey {field.key, field.presence == Presence::Required}...};
    },
    Record::kJson.fields);

// Reads a record with the strict reader's errors: missing, repeated and
// mistyped fields, and for array forms their length.
template <JsonRecord Record>
core::AppResult<Record> read_record(infra::json::Value const& value)
{
    Record record;
    auto const fields = std::apply(
        [&record](auto const&... field) {
            return std::array<infra::json::FieldSpec, sizeof...(field)> {
                infra::json::field(field.key, std::invoke(field.member, record), field.read, field.presence)...};
        },
        Record::kJson.fields);
    if (Record::kJson.layout == RecordLayout::Object)
        TRY_VOID(infra::json::decode_object(value, Record::kJson.name, fields));
    else
        TRY_VOID(infra::json::decode_record(value, Record::kJson.name, fields));
    return record;
}

// null reads as nothing; anything else goes to `reader`.
template <class Reader>
constexpr auto nullable(Reader reader)
{
    using T = typename std::invoke_result_t<Reader const&, infra::json::Value const&>::value_type;
    return [reader](infra::json::Value const& value) -> core::AppResult<std::optional<T>> {
        if (value.is_null())
            return std::nullopt;
        return TRY(reader(value));
    };
}

// An array whose every item goes to `reader`.
template <class Reader>
constexpr auto list_of(Reader reader)
{
    using T = typename std::invoke_result_t<Reader const&, infra::json::Value const&>::value_type;
    return [reader](infra::json::Value const& value) -> core::AppResult<std::vector<T>> {
        auto const* items = value.as_array();
        if (!items) // the string-list reader words the error for any sequence
            return std::unexpected(infra::json::read_string_list(value).error());
        std::vector<T> values;
        values.reserve(items->size());
        for (auto const& item : *items)
            values.push_back(TRY(reader(item)));
        return values;
    };
}

// Any JSON value, kept as it is.
core::AppResult<nlohmann::json> read_any(infra::json::Value const& value);

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// A record as an object with its keys in field order; an empty optional as
// null, a vector as an array; anything else as the JSON library writes it.
template <class T>
nlohmann::ordered_json write_json(T const& value)
{
    if constexpr (JsonRecord<T>) {
        auto out = nlohmann::ordered_json::object();
        std::apply([&](auto const&... field) { ((out[std::string(field.key)] = write_json(std::invoke(field.member, value))), ...); },
            T::kJson.fields);
        return out;
    } else if constexpr (kIsOptional<T>) {
        return value ? write_json(*value) : nlohmann::ordered_json(nullptr);
    } else if constexpr (kIsVector<T>) {
        auto out = nlohmann::ordered_json::array();
        for (auto const& item : value)
            out.push_back(write_json(item));
        return out;
    } else {
        return nlohmann::ordered_json(value);
    }
}

} // namespace velmora::api
