#include "infra/json/field_readers.h"

#include <fmt/format.h>

namespace velmora::infra::json {

namespace {

constexpr std::string_view kByteOutOfRange = "invalid value: integer `{}`, expected u8";
constexpr std::string_view kAtPosition = "{} at line {} column {}";

core::AppError byte_out_of_range(Value const& item, std::uint64_t number)
{
    auto message = fmt::format(fmt::runtime(kByteOutOfRange), number);
    if (auto const position = item.end_position())
        message = fmt::format(fmt::runtime(kAtPosition), message, position->line, position->column);
    return core::AppError {std::move(message)};
}

} // namespace

core::AppResult<std::string> read_byte_list(Value const& value)
{
    auto const* items = value.as_array();
    // The string-list reader words the wrong-kind error for a sequence.
    if (items == nullptr)
        return std::unexpected(read_string_list(value).error());
    std::string bytes;
    bytes.reserve(items->size());
    for (auto const& item : *items) {
        auto const number = TRY(read_u16(item));
        if (number > 0xFF)
            return std::unexpected(byte_out_of_range(item, number));
        bytes.push_back(static_cast<char>(number));
    }
    return bytes;
}

} // namespace velmora::infra::json
