#include "api/asset_library.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "api/asset_reuse_prompt.h"
#include "api/paths.h"
#include "api/workspace_library_root.h"
#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "infra/db/database.h"

namespace velmora::api::asset_library {

namespace fs = std::filesystem;
namespace dirs = core::workspace_library_dirs;
using core::AppResult;
using core::AssetLibraryItem;
using core::AssetMediaType;

namespace {

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode(text)); }

bool is_date_folder(std::string_view text)
{
    return text.size() == 8 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> utf8_text(fs::path const& path)
{
    auto text = path.string();
    if (!core::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

// The n-th numbered name of `desired` in its folder.
fs::path numbered_candidate(fs::path const& desired, int number)
{
    auto folder = desired.parent_path();
    if (folder.empty())
        folder = ".";
    auto stem = utf8_text(desired.stem()).value_or("");
    if (stem.empty())
        stem = kFallbackStem;
    auto extension = utf8_text(desired.extension()).value_or("");
    if (extension.size() <= 1)
        return folder / fmt::format("{}{}", stem, number);
    return folder / fmt::format("{}{}{}", stem, number, extension);
}

// Copies into the first free of `desired` and its numbered names, creating
// the target exclusively so that two imports never share a file.
AppResult<fs::path> copy_to_free_name(fs::path const& source, fs::path const& desired)
{
    for (int number = 1; number <= kLastNumberedSuffix; ++number) {
        auto const candidate = number == 1 ? desired : numbered_candidate(desired, number);
        if (paths::path_exists(candidate))
            continue;
        auto const copied = paths::copy_to_new_file(source, candidate);
        if (!copied)
            return core::format_error(kCopyAssetFailed, copied.error().message());
        if (*copied == paths::NewFile::Created)
            return candidate;
    }
    return core::format_error(kCopyAssetFailed, std::make_error_code(std::errc::file_exists).message());
}

} // namespace

std::optional<AssetMediaType> detect_media_type(fs::path const& path)
{
    auto const name = path.filename().string();
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || !core::is_valid_utf8(name))
        return std::nullopt;
    auto const extension = core::ascii_lowercase(std::string_view(name).substr(dot + 1));
    static constexpr std::array<std::string_view, 7> kImages {"png", "jpg", "jpeg", "webp", "gif", "avif", "bmp"};
    static constexpr std::array<std::string_view, 3> kVideos {"mp4", "mov", "webm"};
    if (std::ranges::find(kImages, extension) != kImages.end())
        return AssetMediaType::Image;
    if (std::ranges::find(kVideos, extension) != kVideos.end())
        return AssetMediaType::Video;
    return std::nullopt;
}

fs::path resolve_incremental_file_path(fs::path const& desired)
{
    if (!paths::path_exists(desired))
        return desired;
    for (int number = 2; number <= kLastNumberedSuffix; ++number) {
        auto candidate = numbered_candidate(desired, number);
        if (!paths::path_exists(candidate))
            return candidate;
    }
    return desired;
}

AppResult<nlohmann::ordered_json> create_asset_library_item(app::AppState const& state, CreateAssetLibraryItemPayload const& payload)
{
    auto const& settings = state.settings_repository();
    TRY(paths::require_workspace_folder(settings));
    auto const date_folder_name = trimmed(payload.date_folder);
    if (!is_date_folder(date_folder_name))
        return core::app_error(std::string(kDateFolderInvalid));
    fs::path const source(trimmed(payload.source_path));
    std::error_code error;
    if (source.empty() || !fs::is_regular_file(source, error))
        return core::app_error(std::string(kSourceUnreadable));
    auto const media_type = detect_media_type(source);
    if (!media_type)
        return core::app_error(std::string(kUnsupportedMedia));
    auto const library = TRY(ensure_workspace_library_root(settings, dirs::LibraryKind::Assets));
    auto const date_folder = library / date_folder_name;
    fs::create_directories(date_folder, error);
    if (error)
        return core::format_error(kCreateDateFolderFailed, error.message());

    auto file_name = source.filename().string();
    if (!core::is_valid_utf8(file_name) || core::trim_unicode(file_name).empty())
        file_name = *media_type == AssetMediaType::Image ? "素材.png" : "素材.mp4";
    auto const target = TRY(copy_to_free_name(source, date_folder / file_name));

    std::string name = trimmed(payload.name);
    if (name.empty())
        name = utf8_text(target.stem()).value_or(std::string(kUntitledAsset));
    auto const now = infra::db::current_time_ms();
    AssetLibraryItem item {fmt::format("asset-{}", core::random_uuid_v4()), name, *media_type, core::to_valid_utf8(target.native()),
        core::AssetPromptStatus::Pending, "", std::nullopt, now, now};
    if (auto inserted = state.asset_library_repository().insert(item); !inserted) {
        fs::remove(target, error);
        return core::format_error(kInsertAssetFailed, inserted.error().message);
    }

    auto const token = trimmed(payload.access_token);
    std::optional<std::string> language;
    if (payload.prompt_language && !core::trim_unicode(*payload.prompt_language).empty())
        language = trimmed(*payload.prompt_language);
    if (token.empty())
        (void)mark_asset_library_prompt_failed(state, item.id, kNotSignedIn); // The item is stored; its status is a detail.
    else
        asset_reuse_prompt::start_job(state, token, item.id, language);
    return item.to_json();
}

AppResult<nlohmann::ordered_json> list_asset_library_items(app::AppState const& state)
{
    auto out = nlohmann::ordered_json::array();
    for (auto const& item : TRY(state.asset_library_repository().list_all()))
        out.push_back(item.to_json());
    return out;
}

AppResult<void> delete_asset_library_item(app::AppState const& state, DeleteAssetLibraryItemPayload const& payload)
{
    auto const item = TRY(state.asset_library_repository().get_by_id(payload.id));
    if (!item)
        return core::app_error(std::string(kAssetNotFoundKey));
    // Assignments of a missing asset are harmless leftovers.
    (void)state.asset_library_tag_repository().delete_assignments_for_subject(item->id);
    TRY_VOID(state.asset_library_repository().delete_by_id(item->id));

    fs::path const file(trimmed(item->file_path));
    std::error_code error;
    if (!payload.remove_file || file.empty() || !fs::is_regular_file(file, error))
        return {};
    auto const workspace = TRY(state.settings_repository().get_workspace_directory());
    if (!workspace)
        return core::app_error(std::string(kWorkspaceNotConfiguredKey));
    if (!is_strictly_inside_library(fs::path(trimmed(*workspace)), dirs::LibraryKind::Assets, file))
        return core::app_error(std::string(kAssetFileOutsideLibraryKey));
    fs::remove(file, error);
    if (error)
        return core::format_error(kDeleteAssetFileFailed, error.message());
    return {};
}

AppResult<void> mark_asset_library_prompt_failed(app::AppState const& state, std::string_view id, std::string_view message)
{
    return state.asset_library_repository().mark_prompt_failed(id, message, infra::db::current_time_ms());
}

} // namespace velmora::api::asset_library
