/*
 * Turns the asset library's enums into words and parses status words back, with to_string as the
 * one word list for both directions.
 */
#include "core/base/asset_library_item.h"

#include "core/base/text.h"

namespace velmora::core {

std::string_view to_string(AssetMediaType type) { return type == AssetMediaType::Video ? "video" : "image"; }

std::string_view to_string(AssetPromptStatus status)
{
    switch (status) {
    case AssetPromptStatus::Pending: return "pending";
    case AssetPromptStatus::Generating: return "generating";
    case AssetPromptStatus::Success: return "success";
    case AssetPromptStatus::Failed: return "failed";
    }
    // Reached only by a value outside the four enumerators.
    return "pending";
}

std::optional<AssetPromptStatus> asset_prompt_status_from_str(std::string_view text)
{
    // " Failed " is reduced to "failed" and matches; an empty text matches no word.
    auto const word = ascii_lowercase(trim_unicode(text));
    for (auto status : {AssetPromptStatus::Pending, AssetPromptStatus::Generating, AssetPromptStatus::Success, AssetPromptStatus::Failed}) {
        if (word == to_string(status))
            return status;
    }
    return std::nullopt;
}

} // namespace velmora::core
