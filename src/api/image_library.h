/*
 * Declares the library commands and the payloads they read. The create, regenerate and delete
 * payloads serve both libraries, and the choice between model and scene lies in which function is
 * called. Payloads are accepted as objects only, with every key required. Results are ordered
 * JSON, so keys keep the order in which they were written.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::app {
// A forward declaration is enough because the functions take AppState by reference; code that uses
// its members has to include app_state.h.
class AppState;
}

// The model and scene library commands (core/library/image_library_actions).
namespace velmora::api::image_library {

using namespace infra::json::records;

// The form stays raw JSON here: read_any takes any value, even null, so only a missing formInput
// is refused at this point and its contents must be checked further on.
struct CreateImageLibraryPayload {
    nlohmann::json form_input;
    std::string access_token;

    static constexpr auto kJson = json_record("CreateImageLibraryPayload", RecordLayout::Object,
        json_field("formInput", &CreateImageLibraryPayload::form_input, read_any, Presence::Required),
        json_field("accessToken", &CreateImageLibraryPayload::access_token, infra::json::read_string, Presence::Required));
};

// Same form and token as for creation, plus the id of the item to run again.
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

// The name is plain text while the picture goes through the path reader, so the two values are not
// checked alike.
struct ImportSceneLibraryPayload {
    std::string scene_name;
    std::string source_image_path;

    static constexpr auto kJson = json_record("ImportSceneLibraryPayload", RecordLayout::Object,
        json_field("sceneName", &ImportSceneLibraryPayload::scene_name, infra::json::read_string, Presence::Required),
        json_field("sourceImagePath", &ImportSceneLibraryPayload::source_image_path, infra::json::read_path, Presence::Required));
};

[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_model_library_items(app::AppState const& state);
// Answers an object with the item under its kind's key and the order under "task".
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_model_library_item(
    app::AppState const& state, CreateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> regenerate_model_library_item(
    app::AppState const& state, RegenerateImageLibraryPayload const& payload);
// Success carries no value, so the caller learns only whether it failed.
[[nodiscard]] core::AppResult<void> delete_model_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload);

[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_scene_library_items(app::AppState const& state);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_scene_library_item(
    app::AppState const& state, CreateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> regenerate_scene_library_item(
    app::AppState const& state, RegenerateImageLibraryPayload const& payload);
[[nodiscard]] core::AppResult<void> delete_scene_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload);
// Import exists for scenes only; it answers the stored item alone.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> import_scene_library_item(
    app::AppState const& state, ImportSceneLibraryPayload const& payload);

} // namespace velmora::api::image_library
