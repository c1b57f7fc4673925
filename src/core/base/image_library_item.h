#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The model and scene libraries: twin libraries of ordered (or, for scenes,
// imported) reference images.
namespace velmora::core {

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
    // The camelCase keys in field order, `imported` last for scenes; the form
    // never carries an access token.
    nlohmann::ordered_json to_json(ImageLibraryKind const& kind) const;
    bool operator==(ImageLibraryItem const&) const = default;
};

} // namespace velmora::core
