/*
 * Reads, writes and deletes the single snapshot row of a product. Reads use `read_statement`,
 * writes use `with_connection`, and a failed write reaches the caller through TRY.
 */
#include "infra/db/product_workspace_snapshot_repository.h"

namespace velmora::infra::db {

using core::AppResult;

AppResult<std::optional<std::string>> ProductWorkspaceSnapshotRepository::get(std::string_view product_id) const
{
    return m_database.read_statement([&](Connection& connection) {
        // `product_id` is the primary key, so at most one row can match.
        return connection.query_optional_row("SELECT snapshot_json FROM product_workspace_snapshots WHERE product_id = ?1", {product_id},
            [](Row const& row) { return row.text(0); });
    });
}

AppResult<void> ProductWorkspaceSnapshotRepository::upsert(
    std::string_view product_id, std::string_view snapshot_json, std::int64_t now_ms) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // The conflict target relies on `product_id` being the table's primary key. `excluded` is
        // the row that could not go in, so a second save for a product takes over the new text and
        // time and still leaves one row.
        TRY(connection.execute("INSERT INTO product_workspace_snapshots (product_id, snapshot_json, updated_at) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT(product_id) DO UPDATE SET snapshot_json = excluded.snapshot_json, "
                               "updated_at = excluded.updated_at",
            {product_id, snapshot_json, now_ms}));
        return {};
    });
}

AppResult<void> ProductWorkspaceSnapshotRepository::remove(std::string_view product_id) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute("DELETE FROM product_workspace_snapshots WHERE product_id = ?1", {product_id}));
        return {};
    });
}

} // namespace velmora::infra::db
