/*
 * Records the outcome of cloud tasks in the model and scene library tables, and reads or replaces
 * the workspace snapshot stored for a product. A caller can take ids from generating_task_ids and
 * hand each back to mark_item_success or mark_item_failed, which find the row again through
 * last_task_id. The Library value selects the table name, which is formatted into the SQL, while
 * all other values are bound as parameters. Updates go through with_connection and reads through
 * read_statement.
 */
#include "infra/db/library_reconciliation_repository.h"

#include <fmt/format.h>

namespace velmora::infra::db {

using core::AppResult;

namespace {

// The inner SELECT yields at most one id, so two rows sharing a last_task_id still lead to a
// single update. With no match it yields NULL, `id = NULL` holds for no row, and nothing changes.
constexpr std::string_view kMarkSuccess = "UPDATE {} SET status = 'success', image_path = ?2, last_task_id = ?1, error_message = NULL, "
                                          "updated_at = ?3 WHERE id = (SELECT id FROM {} WHERE last_task_id = ?1 LIMIT 1)";
// image_path is left out of the SET list, so a picture from an earlier success survives a failure.
constexpr std::string_view kMarkFailed = "UPDATE {} SET status = 'failed', last_task_id = ?1, error_message = ?2, updated_at = ?3 "
                                         "WHERE id = (SELECT id FROM {} WHERE last_task_id = ?1 LIMIT 1)";
constexpr std::string_view kSelectGenerating = "SELECT last_task_id FROM {} WHERE status = 'generating' ORDER BY created_at DESC";
constexpr std::string_view kSelectProductFolders = "SELECT id, product_dir_path FROM product_library ORDER BY created_at DESC";
constexpr std::string_view kSelectSnapshot = "SELECT snapshot_json FROM product_workspace_snapshots WHERE product_id = ?1";
// ON CONFLICT needs product_id to be unique in this table. A second write for the same product
// then replaces its JSON and time instead of adding a row.
constexpr std::string_view kUpsertSnapshot = "INSERT INTO product_workspace_snapshots (product_id, snapshot_json, updated_at) "
                                             "VALUES (?1, ?2, ?3) ON CONFLICT(product_id) DO UPDATE SET "
                                             "snapshot_json = excluded.snapshot_json, updated_at = excluded.updated_at";

std::string_view table_of(LibraryReconciliationRepository::Library library)
{
    return library == LibraryReconciliationRepository::Library::Model ? "model_library" : "scene_library";
}

// Both templates passed here name the table twice, in the UPDATE and in the subquery, hence the
// repeated argument. fmt::runtime is required because the template is not a compile-time constant
// here.
std::string statement(std::string_view format, LibraryReconciliationRepository::Library library)
{
    return fmt::format(fmt::runtime(format), table_of(library), table_of(library));
}

} // namespace

AppResult<std::size_t> LibraryReconciliationRepository::mark_item_success(
    Library library, std::string_view task_id, std::string_view image_path, std::uint64_t updated_at) const
{
    return m_database.with_connection([&](Connection& connection) {
        // Values are listed by parameter number, not by their place in the SQL: ?1 is the task id
        // although ?2 appears first. SQLite integers are signed 64-bit, hence the cast.
        return connection.execute(statement(kMarkSuccess, library), {task_id, image_path, static_cast<std::int64_t>(updated_at)});
    });
}

AppResult<std::size_t> LibraryReconciliationRepository::mark_item_failed(
    Library library, std::string_view task_id, std::optional<std::string_view> error_message, std::uint64_t updated_at) const
{
    return m_database.with_connection([&](Connection& connection) {
        return connection.execute(statement(kMarkFailed, library), {task_id, error_message, static_cast<std::int64_t>(updated_at)});
    });
}

AppResult<std::vector<std::string>> LibraryReconciliationRepository::generating_task_ids(Library library) const
{
    return m_database.read_statement([&](Connection& connection) {
        return connection.query_rows(
            fmt::format(fmt::runtime(kSelectGenerating), table_of(library)), {}, [](Row const& row) { return row.text(0); });
    });
}

AppResult<std::vector<std::pair<std::string, std::string>>> LibraryReconciliationRepository::product_folders() const
{
    return m_database.read_statement([&](Connection& connection) {
        return connection.query_rows(kSelectProductFolders, {}, [](Row const& row) -> AppResult<std::pair<std::string, std::string>> {
            return std::pair {TRY(row.text(0)), TRY(row.text(1))};
        });
    });
}

AppResult<std::optional<std::string>> LibraryReconciliationRepository::workspace_snapshot(std::string_view product_id) const
{
    return m_database.read_statement([&](Connection& connection) {
        // The snapshot is handed back as stored text; its JSON is not parsed or checked here.
        return connection.query_optional_row(kSelectSnapshot, {product_id}, [](Row const& row) { return row.text(0); });
    });
}

AppResult<void> LibraryReconciliationRepository::upsert_workspace_snapshot(
    std::string_view product_id, std::string_view snapshot_json, std::uint64_t updated_at) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(kUpsertSnapshot, {product_id, snapshot_json, static_cast<std::int64_t>(updated_at)}));
        return {};
    });
}

} // namespace velmora::infra::db
