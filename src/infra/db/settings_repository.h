#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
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
// error. Copies share the database and the values held in memory: once the
// database is open the application writes settings only through its one
// repository, so a value read or written once is answered from memory.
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

    // The answers of the readers above when they need no database access
    // (the value is held), never waiting on the database lock; none otherwise.
    [[nodiscard]] std::optional<core::AppResult<std::string>> held_app_locale() const;
    [[nodiscard]] std::optional<core::AppResult<std::optional<std::string>>> held_workspace_directory() const;

    Database const& database() const { return m_database; }

private:
    using StoredValue = std::optional<std::string>;

    struct HeldValues {
        std::mutex lock;
        std::map<std::string, StoredValue, std::less<>> values;
    };

    core::AppResult<StoredValue> read_value(std::string_view key) const;
    std::optional<core::AppResult<StoredValue>> held_value(std::string_view key) const;
    // Called with the database lock held, so memory follows the file's order of writes.
    void hold(std::string_view key, StoredValue value) const;

    Database m_database;
    std::shared_ptr<HeldValues> m_held = std::make_shared<HeldValues>();
};

} // namespace velmora::infra::db
