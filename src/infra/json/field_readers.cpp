#include "infra/json/field_readers.h"

#include <fmt/format.h>

namespace velmora::infra::json {

namespace {

constexpr std::string_view kByteOutOfRange = "invalid value: integer `{}`, expected u8";
constexpr std::string_view kPathWithNul = "invalid value: string with a NUL byte, expected a path";
constexpr std::string_view kAtPosition = "{} at line {} column {}";

core::AppError error_at(Value const& item, std::string message)
{
    if (auto const position = item.end_position())
        message = fmt::format(fmt::runtime(kAtPosition), message, position->line, position->column);
    return core::AppError {std::move(message)};
}

core::AppError byte_out_of_range(Value const& item, std::uint64_t number)
{
    return error_at(item, fmt::format(fmt::runtime(kByteOutOfRange), number));
}

} // namespace

core::AppResult<std::string> read_path(Value const& value)
{
    auto text = TRY(read_string(value));
    if (text.find('\0') != std::string::npos)
        return std::unexpected(error_at(value, std::string(kPathWithNul)));
    return text;
}

core::AppResult<std::vector<std::string>> read_path_list(Value const& value)
{
    auto const* items = value.as_array();
    if (items == nullptr)
        return read_string_list(value);
    std::vector<std::string> paths;
    paths.reserve(items->size());
    for (auto const& item : *items)
        paths.push_back(TRY(read_path(item)));
    return paths;
}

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
