#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// One opaque snapshot text per product (`product_workspace_snapshots`),
// stored exactly as received and never parsed here.
class ProductWorkspaceSnapshotRepository {
public:
    explicit ProductWorkspaceSnapshotRepository(Database database)
        : m_database(std::move(database))
    {
    }

    [[nodiscard]] core::AppResult<std::optional<std::string>> get(std::string_view product_id) const;
    // Inserts, or replaces the text and time of the product's row.
    [[nodiscard]] core::AppResult<void> upsert(std::string_view product_id, std::string_view snapshot_json, std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<void> remove(std::string_view product_id) const;

private:
    Database m_database;
};

} // namespace velmora::infra::db
