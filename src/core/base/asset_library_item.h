#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::core {

enum class AssetMediaType { Image, Video };
enum class AssetPromptStatus { Pending, Generating, Success, Failed };

std::string_view to_string(AssetMediaType type);
std::string_view to_string(AssetPromptStatus status);
// Trimmed and lower-cased; one of the four words or none.
std::optional<AssetPromptStatus> asset_prompt_status_from_str(std::string_view text);

// One imported picture or video of the asset library and the state of its
// reuse prompt.
struct AssetLibraryItem {
    std::string id;
    std::string name;
    AssetMediaType media_type = AssetMediaType::Image;
    std::string file_path;
    AssetPromptStatus prompt_status = AssetPromptStatus::Pending;
    std::string reuse_prompt;
    std::optional<std::string> prompt_error;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    // The nine camelCase keys in field order.
    nlohmann::ordered_json to_json() const;
    bool operator==(AssetLibraryItem const&) const = default;
};

} // namespace velmora::core
