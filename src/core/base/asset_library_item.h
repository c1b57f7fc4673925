/*
 * Defines an asset library entry and the table that turns it into JSON. json_table::write_json
 * walks kJson and reaches each member through its pointer; the two enums are written as words by
 * to_string. The fields have no readers, so the table serves output only.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/json_table.h"

namespace velmora::core {

using namespace json_table::records;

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
    // Written as null while empty, since its field is not marked omitted_when_empty.
    std::optional<std::string> prompt_error;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    // The order here is the key order of the output, and a repeated key fails to compile in
    // write_json. to_string is overloaded, so each lambda picks its overload by the parameter
    // type.
    static constexpr auto kJson = json_record("AssetLibraryItem", RecordLayout::Object, json_field("id", &AssetLibraryItem::id),
        json_field("name", &AssetLibraryItem::name),
        json_field("mediaType", &AssetLibraryItem::media_type).written_by([](AssetMediaType type) { return to_string(type); }),
        json_field("filePath", &AssetLibraryItem::file_path),
        json_field("promptStatus", &AssetLibraryItem::prompt_status).written_by([](AssetPromptStatus status) { return to_string(status); }),
        json_field("reusePrompt", &AssetLibraryItem::reuse_prompt), json_field("promptError", &AssetLibraryItem::prompt_error),
        json_field("createdAt", &AssetLibraryItem::created_at), json_field("updatedAt", &AssetLibraryItem::updated_at));
    // Compares the timestamps as well, so items differing only in updated_at are unequal.
    bool operator==(AssetLibraryItem const&) const = default;
};

} // namespace velmora::core
