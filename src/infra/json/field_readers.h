#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// Helpers for building `FieldSpec` tables of record decoders.
namespace velmora::infra::json {

enum class Presence { Optional, Required };

// A field whose reader's value is stored into `target` as the member is met.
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

// Decodes a record made of one required text field.
template <class Record>
core::AppResult<Record> decode_text_record(
    Value const& value, std::string_view struct_name, std::string_view key, std::string Record::*member)
{
    Record record;
    FieldSpec const fields[] = {field(key, record.*member, read_string, Presence::Required)};
    TRY_VOID(decode_object(value, struct_name, fields));
    return record;
}

// A text naming a file or folder. One holding a NUL byte is refused: the
// system would cut the path there and act on another file.
core::AppResult<std::string> read_path(Value const& value);
core::AppResult<std::vector<std::string>> read_path_list(Value const& value);

// An array of integers 0 to 255, as the bytes they stand for.
core::AppResult<std::string> read_byte_list(Value const& value);

} // namespace velmora::infra::json
