#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/image_library_item.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// The rows of `model_library` or `scene_library`. One statement per
// operation; updates and deletes of an unknown id change nothing and succeed.
// A stored status other than the three names is a conversion error.
class ImageLibraryRepository {
public:
    ImageLibraryRepository(Database database, core::ImageLibraryKind const& kind)
        : m_database(std::move(database))
        , m_kind(&kind)
    {
    }

    core::ImageLibraryKind const& kind() const { return *m_kind; }

    [[nodiscard]] core::AppResult<void> insert(core::ImageLibraryItem const& item) const;
    // Newest `created_at` first; one unreadable row fails the whole call.
    [[nodiscard]] core::AppResult<std::vector<core::ImageLibraryItem>> list_all() const;
    [[nodiscard]] core::AppResult<std::optional<core::ImageLibraryItem>> get_by_id(std::string_view id) const;
    [[nodiscard]] core::AppResult<std::optional<core::ImageLibraryItem>> find_by_last_task_id(std::string_view task_id) const;
    // Status generating, empty image path, no error.
    [[nodiscard]] core::AppResult<void> update_generating(std::string_view id, std::string_view name, nlohmann::json const& form_input,
        std::string_view last_task_id, std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<void> mark_success(
        std::string_view id, std::string_view image_path, std::string_view last_task_id, std::int64_t now_ms) const;
    // Keeps the image path.
    [[nodiscard]] core::AppResult<void> mark_failed(
        std::string_view id, std::string_view last_task_id, std::optional<std::string_view> error_message, std::int64_t now_ms) const;
    [[nodiscard]] core::AppResult<void> delete_by_id(std::string_view id) const;

private:
    core::AppResult<void> execute(std::string const& sql, SqlParams params) const;
    core::AppResult<std::optional<core::ImageLibraryItem>> find_one(std::string_view column, std::string_view value) const;
    core::AppResult<core::ImageLibraryItem> map_row(Row const& row) const;

    Database m_database;
    core::ImageLibraryKind const* m_kind;
};

} // namespace velmora::infra::db
