/*
 * Declares the bodies of the asset library commands and the payload records they take. Each
 * record's kJson table ties JSON keys to members, and a call's argument is decoded through it
 * before the body runs.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/library/asset_library_actions.h"
#include "infra/json/json_record.h"

namespace velmora::app {
// Declared only, since the signatures below just take it by reference.
class AppState;
}

// The asset library commands (core/library/asset_library_actions).
namespace velmora::api::asset_library {

using namespace infra::json::records;

// Holds the core import request whole, so the body can hand it on without copying field by field.
struct CreateAssetLibraryItemPayload {
    using Request = core::library::AssetImport;
    Request request;

    // The JSON is flat although the members sit one level down: "name" lands in request.name. A
    // new AssetImport field needs an entry here to be filled from a call. Only promptLanguage may
    // be left out.
    static constexpr auto kJson = json_record("CreateAssetLibraryItemPayload", RecordLayout::Object,
        json_field("accessToken", nested(&CreateAssetLibraryItemPayload::request, &Request::access_token), infra::json::read_string,
            Presence::Required),
        json_field("name", nested(&CreateAssetLibraryItemPayload::request, &Request::name), infra::json::read_string, Presence::Required),
        json_field("sourcePath", nested(&CreateAssetLibraryItemPayload::request, &Request::source_path), infra::json::read_path,
            Presence::Required),
        json_field("dateFolder", nested(&CreateAssetLibraryItemPayload::request, &Request::date_folder), infra::json::read_string,
            Presence::Required),
        json_field("promptLanguage", nested(&CreateAssetLibraryItemPayload::request, &Request::prompt_language),
            infra::json::read_optional_string));
};

struct DeleteAssetLibraryItemPayload {
    std::string id;
    // Stays false when removeFile is left out, which the body passes on as RemoveAssetFile::No.
    bool remove_file = false;

    static constexpr auto kJson = json_record("DeleteAssetLibraryItemPayload", RecordLayout::Object,
        json_field("id", &DeleteAssetLibraryItemPayload::id, infra::json::read_string, Presence::Required),
        json_field("removeFile", &DeleteAssetLibraryItemPayload::remove_file, infra::json::read_bool));
};

// The item as inserted (pending).
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_asset_library_item(
    app::AppState const& state, CreateAssetLibraryItemPayload const& payload);
// Newest first.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_asset_library_items(app::AppState const& state);
// Success carries no value, so to_answer gives the caller null.
[[nodiscard]] core::AppResult<void> delete_asset_library_item(app::AppState const& state, DeleteAssetLibraryItemPayload const& payload);

} // namespace velmora::api::asset_library
