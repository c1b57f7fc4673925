/*
 * Reads a record from an array by position and hands any other value to decode_object, which also
 * words the error for a wrong kind.
 */
#include "infra/json/record_reader.h"

#include <fmt/format.h>

#include "core/base/error_format.h"

namespace velmora::infra::json {

core::AppResult<void> decode_record(Value const& value, std::string_view struct_name, std::span<FieldSpec const> fields, ArrayLength length)
{
    auto const* items = value.as_array();
    if (!items)
        return decode_object(value, struct_name, fields);
    auto needed = fields.size();
    // Required flags yes, no, yes, no give 3: the optional second place must still be filled to
    // reach the third.
    if (length == ArrayLength::ThroughLastRequired) {
        needed = 0;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required)
                needed = i + 1;
    }
    if (items->size() < needed) {
        auto const expected = fmt::format(fmt::runtime(kExpectedStructWithElements), struct_name, fields.size());
        return core::format_error(kInvalidLength, items->size(), expected);
    }
    for (std::size_t i = 0; i < fields.size() && i < items->size(); ++i)
        TRY_VOID(fields[i].read((*items)[i]));
    // Checked after the reads, so a bad element is reported before the excess length.
    if (items->size() > fields.size())
        return core::format_error(kInvalidLength, items->size(), kExpectedFewerElements);
    return {};
}

} // namespace velmora::infra::json
