/*
 * Turns catalog JSON text into a ProductCatalogSnapshot and back, and converts the execution mode
 * by hand. Reading follows the records' kJson tables, which call read_execution_mode for the mode
 * and so accept both its forms, while writing goes through execution_mode_text and gives the
 * string form alone. Failures come back as AppResult errors.
 */
#include "products/product_catalog.h"

#include <fmt/format.h>

#include "infra/json/decode_errors.h"

namespace velmora::products {

namespace json = infra::json;
using json::error_at;
using json::Value;

namespace {

constexpr std::string_view kLocal = "local";
constexpr std::string_view kCloud = "cloud";
constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected `local` or `cloud`";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedUnitVariant = "unit variant";

std::optional<ExecutionMode> execution_mode_from_text(std::string_view text)
{
    if (text == kLocal)
        return ExecutionMode::Local;
    if (text == kCloud)
        return ExecutionMode::Cloud;
    return std::nullopt;
}

} // namespace

std::string_view execution_mode_text(ExecutionMode mode) { return mode == ExecutionMode::Cloud ? kCloud : kLocal; }

core::AppResult<ExecutionMode> read_execution_mode(Value const& value)
{
    if (auto const* text = value.as_string()) {
        if (auto mode = execution_mode_from_text(*text))
            return *mode;
        return error_at(fmt::format(fmt::runtime(kUnknownVariant), *text), value.end_position());
    }
    // {"cloud": null} gives Cloud, while {}, an object of two members and a bare number all end in
    // the error at the value's start.
    auto const* members = value.as_object();
    if (members == nullptr || members->size() != 1)
        return error_at(std::string(kExpectedValue), value.begin_position());
    auto const& member = members->front();
    // The key is judged before its value, so {"gpu": 1} reports the unknown name at the key and
    // {"cloud": 1} the wrong type of the value.
    auto mode = execution_mode_from_text(member.key);
    if (!mode)
        return error_at(fmt::format(fmt::runtime(kUnknownVariant), member.key), member.key_position);
    if (!member.value.is_null())
        return json::invalid_type(member.value, kExpectedUnitVariant);
    return *mode;
}

core::AppResult<ProductCatalogSnapshot> read_catalog_snapshot(std::string_view text)
{
    return json::decode_text(text, read_record<ProductCatalogSnapshot>);
}

core::AppResult<std::string> write_catalog_snapshot(ProductCatalogSnapshot const& snapshot)
{
    // dump throws on a string that is not valid UTF-8; caught here, that becomes an ordinary error
    // result.
    try {
        return json::write_json(snapshot).dump();
    } catch (nlohmann::json::exception const& error) {
        return core::app_error(error.what());
    }
}

} // namespace velmora::products
