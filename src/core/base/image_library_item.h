#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/json_table.h"

// The model and scene libraries: twin libraries of ordered (or, for scenes,
// imported) reference images.
namespace velmora::core {

using namespace json_table::records;

enum class ImageLibraryStatus { Generating, Success, Failed };

std::string_view to_string(ImageLibraryStatus status);
std::optional<ImageLibraryStatus> image_library_status_from_str(std::string_view text);

// Where the twins differ.
struct ImageLibraryKind {
    std::string_view table;
    std::string_view item_key;
    std::string_view id_prefix;
    std::string_view unknown_status;
    bool has_imported;
};

inline constexpr ImageLibraryKind kModelLibrary {"model_library", "model", "model-", "unknown model library status: {}", false};
inline constexpr ImageLibraryKind kSceneLibrary {"scene_library", "scene", "scene-", "unknown scene library status: {}", true};

// The form key marking an imported scene; the token key never leaves the task.
inline constexpr std::string_view kSceneImportedKey = "__sceneLibraryImported";
inline constexpr std::string_view kCustomBaseNameKey = "custom_base_name";
inline constexpr std::string_view kOutputDirKey = "output_dir";

// A stored form as the web UI sees it: never with an access token.
nlohmann::ordered_json form_input_json(nlohmann::json const& form_input);

// One item of either library.
struct ImageLibraryItem {
    std::string id;
    std::string name;
    ImageLibraryStatus status = ImageLibraryStatus::Generating;
    nlohmann::json form_input = nlohmann::json::object();
    std::string image_path;
    std::string last_task_id;
    std::optional<std::string> error_message;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    // Whether the stored form marks an imported scene.
    bool imported() const;
    static constexpr auto kJson = json_record("ImageLibraryItem", RecordLayout::Object, json_field("id", &ImageLibraryItem::id),
        json_field("name", &ImageLibraryItem::name),
        json_field("status", &ImageLibraryItem::status).written_by([](ImageLibraryStatus status) { return to_string(status); }),
        json_field("formInput", &ImageLibraryItem::form_input).written_by(form_input_json),
        json_field("imagePath", &ImageLibraryItem::image_path), json_field("lastTaskId", &ImageLibraryItem::last_task_id),
        json_field("errorMessage", &ImageLibraryItem::error_message), json_field("createdAt", &ImageLibraryItem::created_at),
        json_field("updatedAt", &ImageLibraryItem::updated_at));

    // The record's keys, and `imported` last for scenes.
    nlohmann::ordered_json to_json(ImageLibraryKind const& kind) const;
    bool operator==(ImageLibraryItem const&) const = default;
};

} // namespace velmora::core
