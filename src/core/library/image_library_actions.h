#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/image_library_item.h"
#include "core/base/task.h"
#include "core/tasks/task_actions.h"
#include "infra/db/image_library_repository.h"
#include "infra/db/settings_repository.h"

// The model and scene libraries: images ordered as cloud tasks that save into
// the library folder under a base name unique in the library, and scenes
// imported from local files.
namespace velmora::core::library {

inline constexpr std::string_view kFormInputNotObject = "formInput 必须是对象";
inline constexpr std::string_view kModelNameEmpty = "模特名字不能为空";
inline constexpr std::string_view kSceneNameEmpty = "场景名称不能为空";
inline constexpr std::string_view kModelNotFound = "模特不存在";
inline constexpr std::string_view kSceneNotFound = "场景不存在";
inline constexpr std::string_view kImportedSceneNoRegenerateKey = "app_state_imported_scene_no_regenerate";
inline constexpr std::string_view kSceneNameEmptyKey = "app_state_scene_name_empty";
inline constexpr std::string_view kSceneImageInvalidKey = "app_state_scene_image_invalid";
inline constexpr std::string_view kSceneImageExtUnknownKey = "app_state_scene_image_ext_unknown";
inline constexpr std::string_view kSceneNameInvalidCharsKey = "app_state_scene_name_invalid_chars";
inline constexpr std::string_view kCopySceneImageFailed = "app_state_copy_scene_image_failed:{}";
inline constexpr std::string_view kDeleteModelImageFailed = "app_state_delete_model_image_failed:{}";
inline constexpr std::string_view kDeleteSceneImageFailed = "app_state_delete_scene_image_failed:{}";
inline constexpr std::string_view kSceneImportTaskPrefix = "scene-library-import-";
inline constexpr std::string_view kSceneImportIdPrefix = "scene-import-";
inline constexpr int kSceneImportAttempts = 100000;

enum class ImageLibrary { Models, Scenes };

// An ordered item and the cloud task that makes its image.
struct ImageLibraryOrder {
    ImageLibraryItem item;
    Task task;
};

// The twin libraries' changes over the repositories and the task creation
// they use. A view: the services must outlive it.
class ImageLibraryActions {
public:
    ImageLibraryActions(infra::db::ImageLibraryRepository const& models, infra::db::ImageLibraryRepository const& scenes,
        infra::db::SettingsRepository const& settings, TaskActions tasks)
        : m_models(models)
        , m_scenes(scenes)
        , m_settings(settings)
        , m_tasks(tasks)
    {
    }

    // Stores a generating item with a new cloud task; the access token goes
    // into the task alone.
    [[nodiscard]] AppResult<ImageLibraryOrder> create_item(
        ImageLibrary library, nlohmann::json form_input, std::string_view access_token) const;
    // Orders the item's image again with a new form; imported scenes refuse.
    [[nodiscard]] AppResult<ImageLibraryOrder> regenerate_item(
        ImageLibrary library, std::string_view id, nlohmann::json form_input, std::string_view access_token) const;
    // Removes the item's image, then its row; a missing item is no error.
    [[nodiscard]] AppResult<void> delete_item(ImageLibrary library, std::string_view id) const;
    // Copies the picture into the scenes folder under the cleaned, unique
    // name, never over an existing file; the item is done at once.
    [[nodiscard]] AppResult<ImageLibraryItem> import_scene(std::string_view scene_name, std::string_view source_image_path) const;

private:
    infra::db::ImageLibraryRepository const& repository(ImageLibrary library) const;

    infra::db::ImageLibraryRepository const& m_models;
    infra::db::ImageLibraryRepository const& m_scenes;
    infra::db::SettingsRepository const& m_settings;
    TaskActions m_tasks;
};

// Forbidden and control characters become "_", then dots and spaces leave
// both ends; possibly empty.
std::string clean_scene_base_name(std::string_view name);

} // namespace velmora::core::library
