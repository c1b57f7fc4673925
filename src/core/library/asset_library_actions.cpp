/*
 * Imports pictures and videos into dated folders of the assets library, and later deletes or tags
 * them. An import checks the date, the source and its media type before it creates the dated
 * folder, then copies the file, inserts the row, and last either hands the row to a prompt job or
 * marks its prompt failed. The copy comes before the insert because the row stores the path the
 * copy really got. Deletion goes the other way: tag assignments, row, then the file if asked.
 */
#include "core/library/asset_library_actions.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/library/asset_reuse_prompt.h"
#include "core/library/subject_tags.h"
#include "core/library/workspace_library_root.h"
#include "infra/atomic_file.h"
#include "infra/db/database.h"
#include "infra/exclusive_create.h"

namespace velmora::core::library {

namespace fs = std::filesystem;
namespace dirs = workspace_library_dirs;
namespace exclusive_create = infra::exclusive_create;
using infra::atomic_file::PendingFile;

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// Eight ASCII digits pass, whether or not they form a real date. No separator or dot gets through,
// so the name is a single folder directly below the library.
bool is_date_folder(std::string_view text)
{
    return text.size() == 8 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> utf8_text(fs::path const& path)
{
    // File names may hold bytes that are not UTF-8, and such text must not reach names built here
    // or stored in the database.
    auto text = path.string();
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

// The n-th numbered name of `desired` in its folder.
fs::path numbered_candidate(fs::path const& desired, int number)
{
    // A bare file name has no parent path, so its candidates belong to the current folder.
    auto folder = desired.parent_path();
    if (folder.empty())
        folder = ".";
    auto stem = utf8_text(desired.stem()).value_or("");
    if (stem.empty())
        stem = kFallbackStem;
    // The extension keeps its dot, so a lone "." counts as none: "cat.png" with 2 gives
    // "cat2.png", while "cat." gives "cat2".
    auto extension = utf8_text(desired.extension()).value_or("");
    if (extension.size() <= 1)
        return folder / fmt::format("{}{}", stem, number);
    return folder / fmt::format("{}{}{}", stem, number, extension);
}

// Copies into a temporary file beside `desired`, which then takes the first
// free of `desired` and its numbered names: the file appears whole or not at
// all, and never replaces another import's.
AppResult<fs::path> copy_to_free_name(fs::path const& source, fs::path const& desired)
{
    auto pending = PendingFile::create_in(desired.parent_path());
    if (!pending)
        return format_error(kCopyAssetFailed, pending.error().message);
    if (auto copied = pending->append_file(source); !copied)
        return format_error(kCopyAssetFailed, copied.error().message);
    // Number 1 stands for `desired` itself, so the names tried are cat.png, cat2.png, cat3.png and
    // so on.
    for (int number = 1; number <= kLastNumberedSuffix; ++number) {
        auto const candidate = number == 1 ? desired : numbered_candidate(desired, number);
        // This test only skips names already taken; `place_if_free` decides, as another import can
        // take the name in between. That case moves on to the next number, while an error ends the
        // search.
        if (exclusive_create::path_exists(candidate))
            continue;
        auto const placed = pending->place_if_free(candidate);
        if (!placed)
            return format_error(kCopyAssetFailed, placed.error().message);
        if (*placed == PendingFile::Placement::Placed)
            return candidate;
    }
    return format_error(kCopyAssetFailed, std::make_error_code(std::errc::file_exists).message());
}

} // namespace

// Only the name counts, not the content. The text after the last dot is used rather than
// `path::extension()`, which is empty for a file called ".png"; here that is an image.
std::optional<AssetMediaType> detect_media_type(fs::path const& path)
{
    auto const name = path.filename().string();
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || !is_valid_utf8(name))
        return std::nullopt;
    auto const extension = ascii_lowercase(std::string_view(name).substr(dot + 1));
    static constexpr std::array<std::string_view, 7> kImages {"png", "jpg", "jpeg", "webp", "gif", "avif", "bmp"};
    static constexpr std::array<std::string_view, 3> kVideos {"mp4", "mov", "webm"};
    if (std::ranges::find(kImages, extension) != kImages.end())
        return AssetMediaType::Image;
    if (std::ranges::find(kVideos, extension) != kVideos.end())
        return AssetMediaType::Video;
    return std::nullopt;
}

// The result is no proof of a free name: `desired` comes back even when every number is taken, and
// another process may take a candidate after the test.
fs::path resolve_incremental_file_path(fs::path const& desired)
{
    if (!exclusive_create::path_exists(desired))
        return desired;
    for (int number = 2; number <= kLastNumberedSuffix; ++number) {
        auto candidate = numbered_candidate(desired, number);
        if (!exclusive_create::path_exists(candidate))
            return candidate;
    }
    return desired;
}

AppResult<AssetLibraryItem> AssetLibraryActions::create_item(AssetImport const& request) const
{
    TRY(require_workspace_folder(m_settings));
    auto const date_folder_name = trimmed(request.date_folder);
    if (!is_date_folder(date_folder_name))
        return format_error(kDateFolderInvalid);
    fs::path const source(trimmed(request.source_path));
    std::error_code error;
    // With the error code overload a missing file, a folder and a failed lookup all give false
    // instead of throwing, so they share one message.
    if (source.empty() || !fs::is_regular_file(source, error))
        return format_error(kSourceUnreadable);
    auto const media_type = detect_media_type(source);
    if (!media_type)
        return format_error(kUnsupportedMedia);
    auto const library = TRY(ensure_workspace_library_root(m_settings, dirs::LibraryKind::Assets));
    auto const date_folder = library / date_folder_name;
    // An existing folder makes this return false without an error, so the error code is tested and
    // not the result.
    fs::create_directories(date_folder, error);
    if (error)
        return format_error(kCreateDateFolderFailed, error.message());

    auto file_name = source.filename().string();
    if (!is_valid_utf8(file_name) || trim_unicode(file_name).empty())
        file_name = *media_type == AssetMediaType::Image ? "素材.png" : "素材.mp4";
    auto const target = TRY(copy_to_free_name(source, date_folder / file_name));

    std::string name = trimmed(request.name);
    // The default name follows the copy, not the source: a second "cat.png" on the same date is
    // stored as cat2.png and named "cat2".
    if (name.empty())
        name = utf8_text(target.stem()).value_or(std::string(kUntitledAsset));
    auto const now = infra::db::current_time_ms();
    AssetLibraryItem item {fmt::format("asset-{}", random_uuid_v4()), name, *media_type, to_valid_utf8(target.native()),
        AssetPromptStatus::Pending, "", std::nullopt, now, now};
    // Without a row nothing would refer to the copy, so it is removed again. An error of that
    // removal is dropped in favour of the insert's.
    if (auto inserted = m_assets.insert(item); !inserted) {
        fs::remove(target, error);
        return format_error(kInsertAssetFailed, inserted.error().message);
    }

    auto const token = trimmed(request.access_token);
    std::optional<std::string> language;
    // A blank language counts as none given.
    if (request.prompt_language && !trim_unicode(*request.prompt_language).empty())
        language = trimmed(*request.prompt_language);
    if (token.empty()) // The item is stored; its status is a detail.
        (void)m_assets.mark_prompt_failed(item.id, kNotSignedIn, infra::db::current_time_ms());
    else
        asset_reuse_prompt::start_job(m_prompt_jobs, m_assets, std::string(m_cloud_api_base_url), token, item.id, language);
    // Built before the insert, so it still says Pending even when the row has just been marked
    // failed.
    return item;
}

AppResult<void> AssetLibraryActions::delete_item(std::string_view id, RemoveAssetFile remove_file) const
{
    auto const item = TRY(m_assets.get_by_id(id));
    if (!item)
        return format_error(kAssetNotFoundKey);
    // Assignments of a missing asset are harmless leftovers.
    (void)m_tags.delete_assignments_for_subject(item->id);
    // From here on the row is gone, and any later error concerns only the file.
    TRY_VOID(m_assets.delete_by_id(item->id));

    fs::path const file(trimmed(item->file_path));
    std::error_code error;
    // A file that is already missing counts as deleted, so this succeeds without looking at the
    // workspace.
    if (remove_file == RemoveAssetFile::No || file.empty() || !fs::is_regular_file(file, error))
        return {};
    auto const workspace = TRY(m_settings.get_workspace_directory());
    if (!workspace)
        return format_error(kWorkspaceNotConfiguredKey);
    // The path comes from a stored row, so it is held against the present workspace before
    // anything is removed.
    if (!is_strictly_inside_library(fs::path(trimmed(*workspace)), dirs::LibraryKind::Assets, file))
        return format_error(kAssetFileOutsideLibraryKey);
    // A file that vanished since the check above sets no error and still ends in success.
    fs::remove(file, error);
    if (error)
        return format_error(kDeleteAssetFileFailed, error.message());
    return {};
}

AppResult<void> AssetLibraryActions::set_asset_tags(std::string_view asset_id, std::vector<std::string> const& tag_ids) const
{
    return set_subject_tags(m_tags, asset_id, tag_ids);
}

} // namespace velmora::core::library
