#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// The writes a finished cloud task makes outside its own row: the model and
// scene items it produced, and the workspace snapshots of products.
class LibraryReconciliationRepository {
public:
    explicit LibraryReconciliationRepository(Database database)
        : m_database(std::move(database))
    {
    }

    enum class Library { Model, Scene };

    // The item whose `last_task_id` is `task_id`, at most one per library.
    [[nodiscard]] core::AppResult<std::size_t> mark_item_success(
        Library library, std::string_view task_id, std::string_view image_path, std::uint64_t updated_at) const;
    [[nodiscard]] core::AppResult<std::size_t> mark_item_failed(
        Library library, std::string_view task_id, std::optional<std::string_view> error_message, std::uint64_t updated_at) const;

    // The `last_task_id` of every item still "generating", newest first.
    [[nodiscard]] core::AppResult<std::vector<std::string>> generating_task_ids(Library library) const;
    // (product id, product folder) of every product, newest first.
    [[nodiscard]] core::AppResult<std::vector<std::pair<std::string, std::string>>> product_folders() const;

    [[nodiscard]] core::AppResult<std::optional<std::string>> workspace_snapshot(std::string_view product_id) const;
    [[nodiscard]] core::AppResult<void> upsert_workspace_snapshot(
        std::string_view product_id, std::string_view snapshot_json, std::uint64_t updated_at) const;

private:
    Database m_database;
};

} // namespace velmora::infra::db
