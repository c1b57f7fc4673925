#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/preparation_progress.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

inline constexpr std::string_view kInterruptedMessage = "应用上次关闭时准备任务中断";
inline constexpr std::string_view kInterruptedError = "preparation interrupted by application shutdown";
inline constexpr std::size_t kHistoryLimitForProduct = 12;
inline constexpr std::size_t kHistoryLimitForAll = 20;

// The latest progress record of each product (`preparation_jobs`) and one
// row per run (`preparation_job_runs`). Each call holds the database lock
// from its first statement to its last.
class PreparationRepository {
public:
    explicit PreparationRepository(Database database)
        : m_database(std::move(database))
    {
    }

    [[nodiscard]] core::AppResult<std::optional<core::preparation::ProductPreparationProgress>> get_progress(
        std::string_view product_type) const;
    // Newest first.
    [[nodiscard]] core::AppResult<std::vector<core::preparation::ProductPreparationProgress>> list_progresses() const;
    // Newest first: at most 12 runs of the type, or 20 of all types.
    [[nodiscard]] core::AppResult<std::vector<core::preparation::ProductPreparationHistoryItem>> list_history(
        std::optional<std::string_view> product_type) const;
    // Upserts the product's row, then replaces the run's row.
    [[nodiscard]] core::AppResult<void> upsert_progress(core::preparation::ProductPreparationProgress const& progress) const;
    // Every running row of both tables ends failed as interrupted.
    [[nodiscard]] core::AppResult<void> mark_running_as_interrupted() const;

private:
    Database m_database;
};

} // namespace velmora::infra::db
