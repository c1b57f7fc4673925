#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/asset_library_item.h"
#include "core/base/error.h"
#include "infra/background/job_group.h"
#include "infra/db/asset_library_repository.h"
#include "infra/db/library_tag_repository.h"
#include "infra/db/settings_repository.h"

// The asset library: pictures and videos copied into dated folders of the
// assets library folder, each with a reuse prompt asked of the cloud.
namespace velmora::core::library {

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

// A picture or video to import, as the user gives it.
struct AssetImport {
    std::string access_token;
    std::string name;
    std::string source_path;
    // YYYYMMDD, the folder under the assets library that receives the copy.
    std::string date_folder;
    std::optional<std::string> prompt_language;
};

enum class RemoveAssetFile { No, Yes };

// The asset library's changes over the repositories they touch. A view: the
// repositories and the address must outlive it.
class AssetLibraryActions {
public:
    AssetLibraryActions(infra::db::AssetLibraryRepository const& assets, infra::db::LibraryTagRepository const& tags,
        infra::db::SettingsRepository const& settings, std::string_view cloud_api_base_url, infra::background::JobGroup const& prompt_jobs)
        : m_assets(assets)
        , m_tags(tags)
        , m_settings(settings)
        , m_cloud_api_base_url(cloud_api_base_url)
        , m_prompt_jobs(prompt_jobs)
    {
    }

    // Copies the source into the dated folder under a free name, stores the
    // item and starts its reuse prompt job. The item as inserted (pending).
    [[nodiscard]] AppResult<AssetLibraryItem> create_item(AssetImport const& request) const;
    // Removes the row and its tags, and on request its file when that lies
    // inside an assets library folder.
    [[nodiscard]] AppResult<void> delete_item(std::string_view id, RemoveAssetFile remove_file) const;
    [[nodiscard]] AppResult<void> set_asset_tags(std::string_view asset_id, std::vector<std::string> const& tag_ids) const;

private:
    infra::db::AssetLibraryRepository const& m_assets;
    infra::db::LibraryTagRepository const& m_tags;
    infra::db::SettingsRepository const& m_settings;
    std::string_view m_cloud_api_base_url;
    infra::background::JobGroup const& m_prompt_jobs;
};

// By the lower-cased extension; none for any other or no extension.
std::optional<AssetMediaType> detect_media_type(std::filesystem::path const& path);

// `desired` when nothing is there, else the first free "{stem}{n}.{ext}" for
// n = 2 to 100000 in its folder, else `desired` (only tested, nothing made).
std::filesystem::path resolve_incremental_file_path(std::filesystem::path const& desired);

} // namespace velmora::core::library
