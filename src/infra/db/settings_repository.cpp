#include "infra/db/settings_repository.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "core/workspace_library_dirs.h"

namespace velmora::infra::db {

using core::AppResult;

namespace {

constexpr std::string_view kSelectValue = "SELECT value FROM system_settings WHERE key = ?1";
constexpr std::string_view kUpsertValue
    = "INSERT INTO system_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

constexpr std::array<std::string_view, 3> kTruthyValues {"1", "true", "yes"};

} // namespace

AppResult<std::optional<std::string>> SettingsRepository::read_value(std::string_view key) const
{
    return m_database.with_connection([&](Connection& connection) {
        return connection.query_optional_row(kSelectValue, {key}, [](Row const& row) { return row.text(0); });
    });
}

AppResult<std::optional<std::string>> SettingsRepository::get_workspace_directory() const
{
    auto const value = TRY(read_value(kSettingWorkspaceRoot));
    if (!value.has_value())
        return std::nullopt;
    auto const trimmed = core::trim_unicode(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

AppResult<void> SettingsRepository::set_workspace_directory(std::string_view path) const
{
    auto const trimmed = core::trim_unicode(path);
    if (trimmed.empty())
        return core::app_error(std::string(kWorkspaceDirectoryEmptyError));
    return set_string_setting(kSettingWorkspaceRoot, trimmed);
}

AppResult<std::string> SettingsRepository::get_app_locale() const
{
    auto const value = TRY(read_value(kSettingAppLocale));
    if (!value.has_value())
        return core::workspace_library_dirs::normalize_app_locale(std::nullopt);
    return core::workspace_library_dirs::normalize_app_locale(std::string_view(*value));
}

AppResult<void> SettingsRepository::set_string_setting(std::string_view key, std::string_view value) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(kUpsertValue, {key, value}));
        return {};
    });
}

AppResult<std::size_t> SettingsRepository::get_positive_usize(std::string_view key, std::size_t default_value) const
{
    auto const value = TRY(read_value(key));
    if (!value.has_value())
        return default_value;
    auto const number = core::parse_unsigned_decimal(core::trim_unicode(*value));
    if (!number.has_value() || *number == 0)
        return default_value;
    return static_cast<std::size_t>(*number);
}

AppResult<bool> SettingsRepository::get_runtime_setup_skipped() const
{
    auto const value = TRY(read_value(kSettingRuntimeSetupSkipped));
    if (!value.has_value())
        return false;
    auto const trimmed = core::trim_unicode(*value);
    return std::ranges::find(kTruthyValues, trimmed) != kTruthyValues.end();
}

} // namespace velmora::infra::db
