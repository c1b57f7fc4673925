#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/asset_library_item.h"
#include "core/base/error.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// The rows of `asset_library`. One statement per operation; updates and
// deletes of an unknown id change nothing and succeed. Reading is lenient: an
// unknown media type reads as image, an unknown status as pending.
class AssetLibraryRepository {
public:
    explicit AssetLibraryRepository(Database database)
        : m_database(std::move(database))
    {
    }

    [[nodiscard]] core::AppResult<void> insert(core::AssetLibraryItem const& item) const;
    // Newest `created_at` first.
    [[nodiscard]] core::AppResult<std::vector<core::AssetLibraryItem>> list_all() const;
    [[nodiscard]] core::AppResult<std::optional<core::AssetLibraryItem>> get_by_id(std::string_view id) const;
    [[nodiscard]] core::AppResult<void> delete_by_id(std::string_view id) const;
    [[nodiscard]] core::AppResult<void> update_prompt_generating(std::string_view id, std::int64_t now_ms) const;
    // Clears the prompt error.
    [[nodiscard]] core::AppResult<void> mark_prompt_success(std::string_view id, std::string_view prompt, std::int64_t now_ms) const;
    // Keeps the stored reuse prompt.
    [[nodiscard]] core::AppResult<void> mark_prompt_failed(std::string_view id, std::string_view error, std::int64_t now_ms) const;

private:
    core::AppResult<void> execute(std::string_view sql, SqlParams params) const;

    Database m_database;
};

} // namespace velmora::infra::db
