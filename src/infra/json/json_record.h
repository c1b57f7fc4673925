#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "infra/json/field_readers.h"
#include "infra/json/record_reader.h"
#include "infra/json/strict_json.h"

// The reading half of the records described by field tables
// (core/base/json_table.h, which also writes them): `read_record` reads one
// with the strict decoder (decode_object and decode_record build on its table).
namespace velmora::infra::json {

using core::json_table::json_field;
using core::json_table::json_record;
using core::json_table::JsonKey;
using core::json_table::JsonRecord;
using core::json_table::kJsonKeys;
using core::json_table::nested;
using core::json_table::Presence;
using core::json_table::RecordLayout;
using core::json_table::write_json;

// The strict decoder's view of one field: the reader's value is stored into
// `target` as the member is met.
template <class T, class Reader>
FieldSpec field(std::string_view name, T& target, Reader reader, Presence presence = Presence::Optional)
{
    return FieldSpec {name,
        [&target, reader = std::move(reader)](Value const& value) -> core::AppResult<void> {
            target = TRY(reader(value));
            return {};
        },
        presence == Presence::Required};
}

// Reads into `record` with the strict reader's errors: missing, repeated and
// mistyped fields, and for array forms their length. Fields the value lacks
// keep what the record holds.
template <JsonRecord Record>
core::AppResult<void> read_record_into(Value const& value, Record& record)
{
    auto const fields = std::apply(
        [&record](auto const&... field) {
            return std::array<FieldSpec, sizeof...(field)> {
                json::field(field.key, std::invoke(field.member, record), field.read, field.presence)...};
        },
        Record::kJson.fields);
    if (Record::kJson.layout == RecordLayout::Object)
        return decode_object(value, Record::kJson.name, fields);
    return decode_record(value, Record::kJson.name, fields,
        Record::kJson.layout == RecordLayout::ObjectOrShortArray ? ArrayLength::ThroughLastRequired : ArrayLength::EveryField);
}

// A default-made record read as `read_record_into` reads it.
template <JsonRecord Record>
core::AppResult<Record> read_record(Value const& value)
{
    Record record;
    TRY_VOID(read_record_into(value, record));
    return record;
}

// A record read over its `defaults()`, as `read_record_into` reads it.
template <JsonRecord Record>
core::AppResult<Record> read_record_over_defaults(Value const& value)
{
    auto record = Record::defaults();
    TRY_VOID(read_record_into(value, record));
    return record;
}

// null reads as nothing; anything else goes to `reader`.
template <class Reader>
constexpr auto nullable(Reader reader)
{
    using T = typename std::invoke_result_t<Reader const&, Value const&>::value_type;
    return [reader](Value const& value) -> core::AppResult<std::optional<T>> {
        if (value.is_null())
            return std::nullopt;
        return TRY(reader(value));
    };
}

// An array whose every item goes to `reader`.
template <class Reader>
constexpr auto list_of(Reader reader)
{
    using T = typename std::invoke_result_t<Reader const&, Value const&>::value_type;
    return [reader](Value const& value) -> core::AppResult<std::vector<T>> {
        auto const* items = value.as_array();
        if (!items) // the string-list reader words the error for any sequence
            return std::unexpected(read_string_list(value).error());
        std::vector<T> values;
        values.reserve(items->size());
        for (auto const& item : *items)
            values.push_back(TRY(reader(item)));
        return values;
    };
}

// Any JSON value, kept as it is.
core::AppResult<nlohmann::json> read_any(Value const& value);

} // namespace velmora::infra::json

// The words of record tables, for `using namespace` where tables are written.
namespace velmora::infra::json::records {

using json::json_field;
using json::json_record;
using json::list_of;
using json::nested;
using json::nullable;
using json::Presence;
using json::read_any;
using json::read_record;
using json::RecordLayout;
using json::write_json;

} // namespace velmora::infra::json::records
