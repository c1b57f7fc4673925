/*
 * Turns operations on `product_library` rows into SQL run through the database handle. Reads go
 * through `read_statement` and build each product with `map_row`; writes go through
 * `with_connection`, where TRY passes a failed statement on to the caller. The single-column
 * updates meet in `update_column`. After `insert`, no method here changes `created_at` or
 * `product_dir_path`.
 */
#include "infra/db/product_library_repository.h"

namespace velmora::infra::db {

using core::AppResult;
using core::LibraryProduct;

namespace {

// The column order is a contract with `map_row`, which reads by position. Each query appends its
// own ORDER BY or WHERE.
constexpr std::string_view kSelectColumns
    = "SELECT id, name, selling_points, base_image_path, product_dir_path, created_at, updated_at FROM product_library";

// Index 0 is `id` and index 6 is `updated_at`: a column added in the middle of the select shifts
// every index after it.
AppResult<LibraryProduct> map_row(Row const& row)
{
    LibraryProduct product;
    product.id = TRY(row.text(0));
    product.name = TRY(row.text(1));
    product.selling_points = TRY(row.text(2));
    product.base_image_path = TRY(row.text(3));
    product.product_dir_path = TRY(row.text(4));
    product.created_at = TRY(row.int64(5));
    product.updated_at = TRY(row.int64(6));
    return product;
}

} // namespace

AppResult<void> ProductLibraryRepository::insert(LibraryProduct const& product) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // A plain INSERT: `id` is the primary key, so a stored id makes it fail instead of
        // replacing the row.
        TRY(connection.execute("INSERT INTO product_library (id, name, selling_points, base_image_path, product_dir_path, created_at, "
                               "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {product.id, product.name, product.selling_points, product.base_image_path, product.product_dir_path, product.created_at,
                product.updated_at}));
        return {};
    });
}

AppResult<std::vector<LibraryProduct>> ProductLibraryRepository::list_all() const
{
    return m_database.read_statement([](Connection& connection) {
        return connection.query_rows(std::string(kSelectColumns) + " ORDER BY created_at DESC", {}, map_row);
    });
}

AppResult<std::optional<LibraryProduct>> ProductLibraryRepository::get_by_id(std::string_view id) const
{
    return m_database.read_statement([&](Connection& connection) {
        return connection.query_optional_row(std::string(kSelectColumns) + " WHERE id = ?1", {id}, map_row);
    });
}

AppResult<void> ProductLibraryRepository::update_column(
    std::string_view sql, std::string_view id, std::string_view value, std::int64_t now_ms) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // Bound by the SQL's numbers, not in parameter order: ?1 is the value, ?2 the time, ?3 the
        // id. Every statement passed in must number them so.
        TRY(connection.execute(sql, {value, now_ms, id}));
        return {};
    });
}

AppResult<void> ProductLibraryRepository::update_name(std::string_view id, std::string_view name, std::int64_t now_ms) const
{
    return update_column("UPDATE product_library SET name = ?1, updated_at = ?2 WHERE id = ?3", id, name, now_ms);
}

AppResult<void> ProductLibraryRepository::update_selling_points(std::string_view id, std::string_view text, std::int64_t now_ms) const
{
    return update_column("UPDATE product_library SET selling_points = ?1, updated_at = ?2 WHERE id = ?3", id, text, now_ms);
}

AppResult<void> ProductLibraryRepository::update_base_image_path(std::string_view id, std::string_view path, std::int64_t now_ms) const
{
    return update_column("UPDATE product_library SET base_image_path = ?1, updated_at = ?2 WHERE id = ?3", id, path, now_ms);
}

AppResult<void> ProductLibraryRepository::remove(std::string_view id) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // Only this table is touched: tag assignments and workspace snapshots that hold a product
        // id stay as they are.
        TRY(connection.execute("DELETE FROM product_library WHERE id = ?1", {id}));
        return {};
    });
}

} // namespace velmora::infra::db
