/*
 * Keeps image library items in a table chosen by m_kind, so the same code serves any table with
 * these columns. The table name is formatted into the SQL text, because a bound parameter cannot
 * stand for an identifier, and the values are bound. Writes pass through one helper on the writer
 * connection; the queries use the read side and turn rows into items with a strict mapper. An
 * item's form input is stored as JSON text, written with dump and parsed again on reading. Status
 * updates match on the id alone and do not check the previous status or task.
 */
#include "infra/db/image_library_repository.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/task.h"
#include "infra/db/task_row.h"
#include "infra/json/strict_json_parser.h"

namespace velmora::infra::db {

using core::AppResult;
using core::ImageLibraryItem;

namespace {

// Builds the error for a column whose value was read but has no valid meaning, naming the column's
// stored type and index along with the detail.
std::unexpected<core::AppError> conversion_error(Row const& row, int index, std::string_view detail)
{
    return core::format_error(kRowConversionError, column_type_name(row.column_type(index)), index, detail);
}

} // namespace

AppResult<void> ImageLibraryRepository::execute(std::string const& sql, SqlParams params) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(sql, params));
        return {};
    });
}

AppResult<void> ImageLibraryRepository::insert(ImageLibraryItem const& item) const
{
    auto const form = item.form_input.dump();
    return execute(fmt::format("INSERT INTO {} (id, name, status, form_input_json, image_path, last_task_id, error_message, created_at, "
                               "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                       m_kind->table),
        {item.id, item.name, core::to_string(item.status), form, item.image_path, item.last_task_id, item.error_message, item.created_at,
            item.updated_at});
}

AppResult<std::vector<ImageLibraryItem>> ImageLibraryRepository::list_all() const
{
    auto const sql = fmt::format("SELECT id, name, status, form_input_json, image_path, last_task_id, error_message, created_at, "
                                 "updated_at FROM {} ORDER BY created_at DESC",
        m_kind->table);
    return m_database.read_statement(
        [&](Connection& connection) { return connection.query_rows(sql, {}, [&](Row const& row) { return map_row(row); }); });
}

// The column name becomes part of the SQL text, so it must be a fixed name from this code, as in
// both callers, and never outside input. The value is bound as ?1. LIMIT 1 keeps the answer to a
// single row even if several share the value.
AppResult<std::optional<ImageLibraryItem>> ImageLibraryRepository::find_one(std::string_view column, std::string_view value) const
{
    auto const sql = fmt::format("SELECT id, name, status, form_input_json, image_path, last_task_id, error_message, created_at, "
                                 "updated_at FROM {} WHERE {} = ?1 LIMIT 1",
        m_kind->table, column);
    return m_database.read_statement(
        [&](Connection& connection) { return connection.query_optional_row(sql, {value}, [&](Row const& row) { return map_row(row); }); });
}

AppResult<std::optional<ImageLibraryItem>> ImageLibraryRepository::get_by_id(std::string_view id) const { return find_one("id", id); }

AppResult<std::optional<ImageLibraryItem>> ImageLibraryRepository::find_by_last_task_id(std::string_view task_id) const
{
    return find_one("last_task_id", task_id);
}

// Starts a new run on an existing row: the name, form and task id are replaced, and the previous
// image path and error are cleared, so the row no longer points at the old result while the new
// one is pending.
AppResult<void> ImageLibraryRepository::update_generating(
    std::string_view id, std::string_view name, nlohmann::json const& form_input, std::string_view last_task_id, std::int64_t now_ms) const
{
    auto const form = form_input.dump();
    return execute(fmt::format("UPDATE {} SET name = ?1, status = 'generating', form_input_json = ?2, image_path = '', last_task_id = ?3, "
                               "error_message = NULL, updated_at = ?4 WHERE id = ?5",
                       m_kind->table),
        {name, form, last_task_id, now_ms, id});
}

AppResult<void> ImageLibraryRepository::mark_success(
    std::string_view id, std::string_view image_path, std::string_view last_task_id, std::int64_t now_ms) const
{
    return execute(
        fmt::format("UPDATE {} SET status = 'success', image_path = ?1, last_task_id = ?2, error_message = NULL, updated_at = ?3 "
                    "WHERE id = ?4",
            m_kind->table),
        {image_path, last_task_id, now_ms, id});
}

// Leaves image_path as it is. After update_generating that is the empty string, so a failed run
// shows no image; on a row that did not pass through there, the earlier path remains.
AppResult<void> ImageLibraryRepository::mark_failed(
    std::string_view id, std::string_view last_task_id, std::optional<std::string_view> error_message, std::int64_t now_ms) const
{
    return execute(
        fmt::format("UPDATE {} SET status = 'failed', last_task_id = ?1, error_message = ?2, updated_at = ?3 WHERE id = ?4", m_kind->table),
        {last_task_id, error_message, now_ms, id});
}

AppResult<void> ImageLibraryRepository::delete_by_id(std::string_view id) const
{
    return execute(fmt::format("DELETE FROM {} WHERE id = ?1", m_kind->table), {id});
}

// The indexes follow the column order of the SELECT lists in list_all and find_one, which must
// change together with them. Status and form are checked before the other columns, so a row with
// both an unknown status and broken JSON reports the status, at index 2.
AppResult<ImageLibraryItem> ImageLibraryRepository::map_row(Row const& row) const
{
    ImageLibraryItem item;
    auto const status_text = TRY(row.text(2));
    auto const status = core::image_library_status_from_str(status_text);
    // The message template comes from m_kind at run time, hence fmt::runtime; it is given one
    // argument, the status text found in the row.
    if (!status)
        return conversion_error(row, 2, fmt::format(fmt::runtime(m_kind->unknown_status), status_text));
    item.status = *status;
    auto const form_text = TRY(row.text(3));
    auto form = json::parse(form_text);
    if (!form)
        return conversion_error(row, 3, form.error().message);
    // An nlohmann::json object keeps its keys sorted, so a form stored as {"b":1,"a":2} is dumped
    // as {"a":2,"b":1} when the item is written again.
    item.form_input = form->to_sorted_nlohmann();
    item.id = TRY(row.text(0));
    item.name = TRY(row.text(1));
    item.image_path = TRY(row.text(4));
    item.last_task_id = TRY(row.text(5));
    item.error_message = TRY(row.optional_text(6));
    item.created_at = TRY(row.int64(7));
    item.updated_at = TRY(row.int64(8));
    return item;
}

} // namespace velmora::infra::db
