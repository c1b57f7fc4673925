#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/library_product.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// The rows of `product_library`, stored and read as given: callers trim and
// check. One statement per operation; updates and deletes of an unknown id
// change nothing and succeed.
class ProductLibraryRepository {
public:
    explicit ProductLibraryRepository(Database database)
        : m_database(std::move(database))
    {
    }

    [[nodiscard]] core::AppResult<void> insert(core::LibraryProduct const& product) const;
    // Newest `created_at` first.
    [[nodiscard]] core::AppResult<std::vector<core::LibraryProduct>> list_all() const;
    [[nodiscard]] core::AppResult<std::optional<core::LibraryProduct>> get_by_id(std::string_view id) const;
    [[nodiscard]] core::AppResult<void> update_name(std::string_view id, std::string_view name, std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<void> update_selling_points(std::string_view id, std::string_view text, std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<void> update_base_image_path(std::string_view id, std::string_view path, std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<void> remove(std::string_view id) const;

    Database const& database() const { return m_database; }

private:
    core::AppResult<void> update_column(std::string_view sql, std::string_view id, std::string_view value, std::int64_t now_ms) const;

    Database m_database;
};

} // namespace velmora::infra::db
