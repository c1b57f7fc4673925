#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state/app_state.h"
#include "core/error.h"
#include "infra/json/json_record.h"

// The model and scene library commands: images ordered as cloud tasks that
// save into the library folder under a base name unique in the library, and
// scenes imported from local files.
namespace velmora::api::image_library {

using namespace infra::json::records;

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

struct CreateImageLibraryPayload {
    nlohmann::json form_input;
    std::string access_token;

    static constexpr auto kJson = json_record("CreateImageLibraryPayload", RecordLayout::Object,
        json_field("formInput", &CreateImageLibraryPayload::form_input, read_any, Presence::Required),
        json_field("accessToken", &CreateImageLibraryPayload::access_token, infra::json::read_string, Presence::Required));
};

struct RegenerateImageLibraryPayload {
    std::string id;
    nlohmann::json form_input;
    std::string access_token;

    static constexpr auto kJson = json_record("RegenerateImageLibraryPayload", RecordLayout::Object,
        json_field("id", &RegenerateImageLibraryPayload::id, infra::json::read_string, Presence::Required),
        json_field("formInput", &RegenerateImageLibraryPayload::form_input, read_any, Presence::Required),
        json_field("accessToken", &RegenerateImageLibraryPayload::access_token, infra::json::read_string, Presence::Required));
};

struct DeleteImageLibraryPayload {
    std::string id;

    static constexpr auto kJson = json_record("DeleteImageLibraryPayload", RecordLayout::Object,
        json_field("id", &DeleteImageLibraryPayload::id, infra::json::read_string, Presence::Required));
};

struct ImportSceneLibraryPayload {
    std::string scene_name;
    std::string source_image_path;

    static constexpr auto kJson = json_record("ImportSceneLibraryPayload", RecordLayout::Object,
        json_field("sceneName", &ImportSceneLibraryPayload::scene_name, infra::json::read_string, Presence::Required),
        json_field("sourceImagePath", &ImportSceneLibraryPayload::source_image_path, infra::json::read_path, Presence::Required));
};

[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_model_library_items(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_model_library_item(
    app::AppState const& state, CreateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> regenerate_model_library_item(
    app::AppState const& state, RegenerateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<void> delete_model_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload);

[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_scene_library_items(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_scene_library_item(
    app::AppState const& state, CreateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> regenerate_scene_library_item(
    app::AppState const& state, RegenerateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<void> delete_scene_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload);
// Copies the picture into the scenes folder under the cleaned, unique name,
// never over an existing file; the item is done at once.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> import_scene_library_item(
    app::AppState const& state, ImportSceneLibraryPayload const& payload);

// Forbidden and control characters become "_", then dots and spaces leave
// both ends; possibly empty.
std::string clean_scene_base_name(std::string_view name);

} // namespace velmora::api::image_library
