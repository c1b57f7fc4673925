#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Records whose JSON form is described once, by a static table of fields
// (`kJson`), which serves both reading and writing:
//
//     struct GetTaskPayload {
//         std::string task_id;
//         static constexpr auto kJson = json_record("GetTaskPayload", RecordLayout::ObjectOrArray,
//             json_field("taskId", &GetTaskPayload::task_id, read_string, Presence::Required));
//     };
//
// Here are the tables and their writer, `write_json`; the reader, which a
// field's `read` serves, is infra/json/json_record.h. A record that is only
// written leaves its fields without readers: `json_field(key, member)`.
namespace velmora::core::json_table {

enum class Presence { Optional, Required };

// What a reader accepts: an object only, or also an array of the values in
// field order; a short array may end after its last required field.
enum class RecordLayout { Object, ObjectOrArray, ObjectOrShortArray };

// How a field's empty optional is written.
enum class WhenEmpty { Null, Omitted };

// The writer of a field written as the JSON library writes its member.
struct WriteAsIs { };

// The reader of a field that is never read.
struct NoReader { };

template <class Access, class Reader, class Writer = WriteAsIs>
struct JsonField {
    std::string_view key;
    Access member; // a member pointer, or a callable giving the member
    Reader read; // Value const& -> AppResult<member type>
    Presence presence;
    Writer write {}; // member const& -> ordered_json
    WhenEmpty when_empty = WhenEmpty::Null;

    // The field written by `writer` instead of as it is.
    template <class OtherWriter>
    constexpr JsonField<Access, Reader, OtherWriter> written_by(OtherWriter writer) const
    {
        return {key, member, read, presence, writer, when_empty};
    }

    // The field left out of the output while its optional is empty.
    constexpr JsonField omitted_when_empty() const
    {
        auto omitted = *this;
        omitted.when_empty = WhenEmpty::Omitted;
        return omitted;
    }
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

// A field that is only written.
template <class Access>
constexpr JsonField<Access, NoReader> json_field(std::string_view key, Access member)
{
    return {key, member, NoReader {}, Presence::Optional};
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

// A field writer: a number that JSON cannot hold, or none, is null.
inline nlohmann::ordered_json number_or_null(std::optional<double> const& value)
{
    if (!value || !std::isfinite(*value))
        return nullptr;
    return *value;
}

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// A record as an object with its keys in field order; an empty optional as
// null (or no key, where its field says so), a vector as an array; anything else as the JSON library writes it.
template <class T>
nlohmann::ordered_json write_json(T const& value);

// Whether no two fields of a record share a key.
template <JsonRecord Record>
consteval bool has_distinct_keys()
{
    auto const& keys = kJsonKeys<Record>;
    for (std::size_t first = 0; first < keys.size(); ++first) {
        for (std::size_t second = first + 1; second < keys.size(); ++second) {
            if (keys[first].key == keys[second].key)
                return false;
        }
    }
    return true;
}

template <class Record, class Access, class Reader, class Writer>
void write_field(nlohmann::ordered_json::object_t& out, Record const& record, JsonField<Access, Reader, Writer> const& field)
{
    auto const& member = std::invoke(field.member, record);
    if constexpr (kIsOptional<std::remove_cvref_t<decltype(member)>>) {
        if (field.when_empty == WhenEmpty::Omitted && !member)
            return;
    }
    if constexpr (std::is_same_v<Writer, WriteAsIs>)
        out.emplace_back(std::string(field.key), write_json(member));
    else
        out.emplace_back(std::string(field.key), field.write(member));
}

template <class T>
nlohmann::ordered_json write_json(T const& value)
{
    if constexpr (JsonRecord<T>) {
        static_assert(has_distinct_keys<T>(), "a record's fields have distinct keys");
        auto out = nlohmann::ordered_json::object();
        // Each key once, appended in field order into room made up front: the
        // object's members are never looked up, nor copied as it grows.
        auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
        members.reserve(std::tuple_size_v<decltype(T::kJson.fields)>);
        std::apply([&](auto const&... field) { (write_field(members, value, field), ...); }, T::kJson.fields);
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

} // namespace velmora::core::json_table

// The words of written tables, for `using namespace` where tables are written.
namespace velmora::core::json_table::records {

using json_table::json_field;
using json_table::json_record;
using json_table::number_or_null;
using json_table::RecordLayout;

} // namespace velmora::core::json_table::records
