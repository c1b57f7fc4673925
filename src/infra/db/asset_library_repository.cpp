/*
 * Stores and reads the asset library's rows, each carrying the state of its reuse prompt. Changes
 * go through one private helper that takes the writer connection, while both queries run as single
 * statements on the read side and share a column list and a row mapper. A prompt moves between
 * generating, success and failed by updates that match on the id alone, so the caller keeps their
 * order.
 */
#include "infra/db/asset_library_repository.h"

#include "core/base/text.h"

namespace velmora::infra::db {

using core::AppResult;
using core::AssetLibraryItem;

namespace {

constexpr std::string_view kSelectColumns = "SELECT id, name, media_type, file_path, prompt_status, reuse_prompt, prompt_error, "
                                            "created_at, updated_at FROM asset_library";

// Reads columns by position, so the indexes 0 to 8 must follow the order in kSelectColumns; a
// column added in the middle shifts those after it. The first column that cannot be read ends the
// mapping with its error.
AppResult<AssetLibraryItem> map_row(Row const& row)
{
    AssetLibraryItem item;
    item.id = TRY(row.text(0));
    item.name = TRY(row.text(1));
    auto const media_type = TRY(row.text(2));
    // Case and surrounding space are ignored: " Video " is trimmed and lowercased to "video" and
    // reads as Video.
    item.media_type
        = core::ascii_lowercase(core::trim_unicode(media_type)) == "video" ? core::AssetMediaType::Video : core::AssetMediaType::Image;
    item.file_path = TRY(row.text(3));
    // The fallback covers only text that names no known status; a column that cannot be read as
    // text still fails the row.
    item.prompt_status = core::asset_prompt_status_from_str(TRY(row.text(4))).value_or(core::AssetPromptStatus::Pending);
    item.reuse_prompt = TRY(row.text(5));
    item.prompt_error = TRY(row.optional_text(6));
    item.created_at = TRY(row.int64(7));
    item.updated_at = TRY(row.int64(8));
    return item;
}

} // namespace

AppResult<void> AssetLibraryRepository::execute(std::string_view sql, SqlParams params) const
{
    // The value of a successful statement is discarded, so callers learn of errors but not whether
    // a row matched.
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(sql, params));
        return {};
    });
}

AppResult<void> AssetLibraryRepository::insert(AssetLibraryItem const& item) const
{
    return execute("INSERT INTO asset_library (id, name, media_type, file_path, prompt_status, reuse_prompt, prompt_error, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {item.id, item.name, core::to_string(item.media_type), item.file_path, core::to_string(item.prompt_status), item.reuse_prompt,
            item.prompt_error, item.created_at, item.updated_at});
}

AppResult<std::vector<AssetLibraryItem>> AssetLibraryRepository::list_all() const
{
    return m_database.read_statement([](Connection& connection) {
        return connection.query_rows(std::string(kSelectColumns) + " ORDER BY created_at DESC", {}, map_row);
    });
}

AppResult<std::optional<AssetLibraryItem>> AssetLibraryRepository::get_by_id(std::string_view id) const
{
    return m_database.read_statement([&](Connection& connection) {
        return connection.query_optional_row(std::string(kSelectColumns) + " WHERE id = ?1", {id}, map_row);
    });
}

AppResult<void> AssetLibraryRepository::delete_by_id(std::string_view id) const
{
    return execute("DELETE FROM asset_library WHERE id = ?1", {id});
}

AppResult<void> AssetLibraryRepository::update_prompt_generating(std::string_view id, std::int64_t now_ms) const
{
    // The stored reuse prompt is left alone, so an earlier prompt stays readable during a new run
    // and survives if that run fails.
    return execute(
        "UPDATE asset_library SET prompt_status = 'generating', prompt_error = NULL, updated_at = ?1 WHERE id = ?2", {now_ms, id});
}

AppResult<void> AssetLibraryRepository::mark_prompt_success(std::string_view id, std::string_view prompt, std::int64_t now_ms) const
{
    return execute("UPDATE asset_library SET prompt_status = 'success', reuse_prompt = ?1, prompt_error = NULL, updated_at = ?2 "
                   "WHERE id = ?3",
        {prompt, now_ms, id});
}

AppResult<void> AssetLibraryRepository::mark_prompt_failed(std::string_view id, std::string_view error, std::int64_t now_ms) const
{
    return execute(
        "UPDATE asset_library SET prompt_status = 'failed', prompt_error = ?1, updated_at = ?2 WHERE id = ?3", {error, now_ms, id});
}

} // namespace velmora::infra::db
