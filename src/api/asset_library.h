#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state/app_state.h"
#include "core/asset_library.h"
#include "core/error.h"
#include "infra/json/json_record.h"

// The asset library commands: pictures and videos copied into dated folders of
// the assets library folder, each with a reuse prompt asked of the cloud.
namespace velmora::api::asset_library {

using namespace infra::json::records;

inline constexpr std::string_view kDateFolderInvalid = "日期文件夹格式无效，应为 YYYYMMDD。";
inline constexpr std::string_view kSourceUnreadable = "源文件不存在或不可读。";
inline constexpr std::string_view kUnsupportedMedia = "仅支持上传图片（png/jpg/jpeg/webp/gif/avif/bmp）或视频（mp4/mov/webm）。";
inline constexpr std::string_view kCreateDateFolderFailed = "创建素材库目录失败: {}";
inline constexpr std::string_view kCopyAssetFailed = "复制素材文件失败: {}";
inline constexpr std::string_view kInsertAssetFailed = "素材入库失败: {}";
inline constexpr std::string_view kNotSignedIn = "未登录，无法生成复用提示词。";
inline constexpr std::string_view kUntitledAsset = "未命名素材";
inline constexpr std::string_view kFallbackStem = "素材";
inline constexpr std::string_view kAssetNotFoundKey = "app_state_asset_not_found";
inline constexpr std::string_view kAssetFileOutsideLibraryKey = "app_state_asset_file_outside_library";
inline constexpr std::string_view kDeleteAssetFileFailed = "app_state_delete_asset_file_failed:{}";
inline constexpr int kLastNumberedSuffix = 100000;

struct CreateAssetLibraryItemPayload {
    std::string access_token;
    std::string name;
    std::string source_path;
    std::string date_folder;
    std::optional<std::string> prompt_language;

    static constexpr auto kJson = json_record("CreateAssetLibraryItemPayload", RecordLayout::Object,
        json_field("accessToken", &CreateAssetLibraryItemPayload::access_token, infra::json::read_string, Presence::Required),
        json_field("name", &CreateAssetLibraryItemPayload::name, infra::json::read_string, Presence::Required),
        json_field("sourcePath", &CreateAssetLibraryItemPayload::source_path, infra::json::read_path, Presence::Required),
        json_field("dateFolder", &CreateAssetLibraryItemPayload::date_folder, infra::json::read_string, Presence::Required),
        json_field("promptLanguage", &CreateAssetLibraryItemPayload::prompt_language, infra::json::read_optional_string));
};

struct DeleteAssetLibraryItemPayload {
    std::string id;
    bool remove_file = false;

    static constexpr auto kJson = json_record("DeleteAssetLibraryItemPayload", RecordLayout::Object,
        json_field("id", &DeleteAssetLibraryItemPayload::id, infra::json::read_string, Presence::Required),
        json_field("removeFile", &DeleteAssetLibraryItemPayload::remove_file, infra::json::read_bool));
};

// By the lower-cased extension; none for any other or no extension.
std::optional<core::AssetMediaType> detect_media_type(std::filesystem::path const& path);

// `desired` when nothing is there, else the first free "{stem}{n}.{ext}" for
// n = 2 to 100000 in its folder, else `desired` (only tested, nothing made).
std::filesystem::path resolve_incremental_file_path(std::filesystem::path const& desired);

// Copies the source into the dated folder under a free name, stores the item
// and starts its reuse prompt job. The record as inserted (pending).
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_asset_library_item(
    app::AppState const& state, CreateAssetLibraryItemPayload const& payload);
// Newest first.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_asset_library_items(app::AppState const& state);
// Removes the row and its tags, and on request its file when that lies inside
// an assets library folder.
[[nodiscard]] core::AppResult<void> delete_asset_library_item(app::AppState const& state, DeleteAssetLibraryItemPayload const& payload);

[[nodiscard]] core::AppResult<void> mark_asset_library_prompt_failed(
    app::AppState const& state, std::string_view id, std::string_view message);

} // namespace velmora::api::asset_library
