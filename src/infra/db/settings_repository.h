#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

// Keys of `system_settings`; no other key is read or written.
inline constexpr std::string_view kSettingWorkspaceRoot = "workspace.root";
inline constexpr std::string_view kSettingAppLocale = "app.locale";
inline constexpr std::string_view kSettingRuntimeSetupSkipped = "runtime.setup_skipped";
inline constexpr std::string_view kSettingSchedulerMaxConcurrency = "scheduler.max_concurrency";
inline constexpr std::string_view kSettingCloudMaterializeMaxParallel = "cloud.materialize_max_parallel";

inline constexpr std::size_t kDefaultSchedulerMaxConcurrency = 5;
inline constexpr std::size_t kDefaultCloudMaterializeMaxParallel = 8;

inline constexpr std::string_view kWorkspaceDirectoryEmptyError = "工作目录路径不能为空";

// Typed access to the key-value rows of `system_settings`. Values are stored
// as text; a value that does not parse gives the reader's default, never an
// error. Copies share the database.
class SettingsRepository {
public:
    explicit SettingsRepository(Database database)
        : m_database(std::move(database))
    {
    }

    // The stored folder trimmed of white space; none when missing or empty.
    [[nodiscard]] core::AppResult<std::optional<std::string>> get_workspace_directory() const;
    // Stores the trimmed path; an empty one fails before the database is touched.
    [[nodiscard]] core::AppResult<void> set_workspace_directory(std::string_view path) const;
    // Always one of the seven locale codes; "zh-CN" when missing.
    [[nodiscard]] core::AppResult<std::string> get_app_locale() const;
    // Upserts the pair as given: no trimming, no validation.
    [[nodiscard]] core::AppResult<void> set_string_setting(std::string_view key, std::string_view value) const;
    // The stored decimal when it is greater than 0, else `default_value`.
    [[nodiscard]] core::AppResult<std::size_t> get_positive_usize(std::string_view key, std::size_t default_value) const;
    // True when the trimmed value is exactly "1", "true" or "yes".
    [[nodiscard]] core::AppResult<bool> get_runtime_setup_skipped() const;

    Database const& database() const { return m_database; }

private:
    core::AppResult<std::optional<std::string>> read_value(std::string_view key) const;

    Database m_database;
};

} // namespace velmora::infra::db
