/*
 * Reads the stored square padding of a task back into a typed layout. The product type is checked
 * first, then the shape of the input, then the numbers. The three sizes must be present and
 * non-zero, while the offsets and the flag fall back to defaults.
 */
#include "core/cloud_artifacts/square_pad_layout.h"

#include <array>
#include <limits>

namespace velmora::core::cloud_artifacts {

namespace {

constexpr std::array<std::string_view, 4> kSquarePaddedProductTypes {
    "cloud.content_erase", "cloud.content_replace", "cloud.batch_color_replace", "cloud.batch_variant_replace"};

std::optional<std::uint32_t> u32_of(nlohmann::json const& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    // is_number_integer also holds for unsigned values, so they are taken here, and the sign check
    // below is left for signed storage. A float such as 512.0 gives none.
    if (found->is_number_unsigned())
        return static_cast<std::uint32_t>(found->get<std::uint64_t>());
    auto const value = found->get<std::int64_t>();
    if (value < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<image_square_pad::SquarePadMeta> square_pad_layout_from_task(Task const& task)
{
    if (std::ranges::find(kSquarePaddedProductTypes, task.product_type) == kSquarePaddedProductTypes.end())
        return std::nullopt;
    // Both branches yield an iterator of the same input, which keeps the comparison below valid
    // for a non-object too.
    auto const pad = task.input.is_object() ? task.input.find("square_pad") : task.input.end();
    if (pad == task.input.end() || !pad->is_object())
        return std::nullopt;
    auto const width = u32_of(*pad, "original_width");
    auto const height = u32_of(*pad, "original_height");
    auto const side = u32_of(*pad, "square_size");
    if (!width || !height || !side || *width == 0 || *height == 0 || *side == 0)
        return std::nullopt;
    // A missing or non-boolean flag counts as applied.
    auto const applied = pad->find("applied");
    return image_square_pad::SquarePadMeta {
        .original_width = *width,
        .original_height = *height,
        .pad_x = u32_of(*pad, "pad_x").value_or(0),
        .pad_y = u32_of(*pad, "pad_y").value_or(0),
        .square_size = *side,
        .applied = applied != pad->end() && applied->is_boolean() ? applied->get<bool>() : true,
    };
}

} // namespace velmora::core::cloud_artifacts
