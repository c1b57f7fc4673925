/*
 * Reads JSON values into paths, path lists and byte strings, building on the scalar readers. A
 * value that is not an array is handed to the string-list reader, so the wrong-kind error has one
 * wording throughout.
 */
#include "infra/json/field_readers.h"

#include "infra/json/decode_errors.h"

namespace velmora::infra::json {

namespace {

constexpr std::string_view kExpectedByte = "u8";
constexpr std::string_view kExpectedPath = "a path without a NUL byte";

} // namespace

core::AppResult<std::string> read_path(Value const& value)
{
    auto text = TRY(read_string(value));
    if (text.find('\0') != std::string::npos)
        return invalid_value(value, kExpectedPath);
    return text;
}

core::AppResult<std::optional<std::string>> read_optional_path(Value const& value)
{
    if (value.is_null())
        return std::nullopt;
    return TRY(read_path(value));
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
        // read_u16 has already refused anything above 65535, so 256 to 65535 are refused here; 255
        // passes and becomes the byte 0xFF.
        if (number > 0xFF)
            return invalid_value(item, kExpectedByte);
        bytes.push_back(static_cast<char>(number));
    }
    return bytes;
}

} // namespace velmora::infra::json
