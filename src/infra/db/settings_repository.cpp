/*
 * Reads and writes setting rows as text and turns the text into typed answers, with a map in
 * memory in front of the database. A read looks in the map first and goes to the database on a
 * miss, which then fills the map; a write stores the row and then replaces the held value. Copies
 * of a repository share one map, guarded by its own mutex. Database reads and writes both update
 * it inside the `with_connection` callback, which keeps the two in step.
 */
#include "infra/db/settings_repository.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "core/base/text.h"
#include "core/base/workspace_library_dirs.h"

namespace velmora::infra::db {

using core::AppResult;

namespace {

constexpr std::string_view kSelectValue = "SELECT value FROM system_settings WHERE key = ?1";
// `ON CONFLICT(key)` needs a primary key or unique index on `key`; without one SQLite refuses to
// prepare the statement.
constexpr std::string_view kUpsertValue
    = "INSERT INTO system_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Compared exactly after trimming: " yes " counts as true, "TRUE" and "on" do not.
constexpr std::array<std::string_view, 3> kTruthyValues {"1", "true", "yes"};

std::optional<std::string> workspace_directory_of(std::optional<std::string> const& value)
{
    if (!value.has_value())
        return std::nullopt;
    auto const trimmed = core::trim_unicode(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::string app_locale_of(std::optional<std::string> const& value)
{
    // A missing value goes through the same normaliser, so the default locale is decided there and
    // not here.
    if (!value.has_value())
        return core::workspace_library_dirs::normalize_app_locale(std::nullopt);
    return core::workspace_library_dirs::normalize_app_locale(std::string_view(*value));
}

// A reader's answer from a held value: none when nothing is held, an error as it is.
template <class Reader>
auto read_held(std::optional<AppResult<std::optional<std::string>>> held, Reader reader)
    -> std::optional<AppResult<std::invoke_result_t<Reader, std::optional<std::string> const&>>>
{
    if (!held)
        return std::nullopt;
    if (!*held)
        return std::unexpected(std::move(*held).error());
    // `**held` is the inner optional and may itself be empty: a key known to have no row is an
    // answer too, and the reader turns it into its default.
    return reader(**held);
}

} // namespace

AppResult<std::optional<std::string>> SettingsRepository::read_value(std::string_view key) const
{
    if (auto held = held_value(key))
        return std::move(*held);
    // On the writer: a reader's older snapshot, held after a concurrent set,
    // would outlive the value that set holds.
    return m_database.with_connection([&](Connection& connection) -> AppResult<StoredValue> {
        // TRY leaves before `hold`, so a failed read is not remembered and the next call asks
        // again. A missing row is held as nullopt, which spares later reads the query.
        auto value = TRY(connection.query_optional_row(kSelectValue, {key}, [](Row const& row) { return row.text(0); }));
        hold(key, value);
        return value;
    });
}

std::optional<AppResult<std::optional<std::string>>> SettingsRepository::held_value(std::string_view key) const
{
    // A poisoned database answers its error, held value or not.
    if (m_database.is_poisoned())
        return core::app_error(std::string(kDatabaseMutexPoisoned));
    std::lock_guard guard(m_held->lock);
    auto const found = m_held->values.find(key);
    if (found == m_held->values.end())
        return std::nullopt;
    // The copy is made before the guard unlocks, so a concurrent `hold` cannot change the string
    // halfway through.
    return found->second;
}

void SettingsRepository::hold(std::string_view key, StoredValue value) const
{
    // Taken while the database lock is held. Code holding this lock must therefore not enter the
    // database, or two threads could wait for each other.
    std::lock_guard guard(m_held->lock);
    m_held->values.insert_or_assign(std::string(key), std::move(value));
}

AppResult<std::optional<std::string>> SettingsRepository::get_workspace_directory() const
{
    return workspace_directory_of(TRY(read_value(kSettingWorkspaceRoot)));
}

std::optional<AppResult<std::optional<std::string>>> SettingsRepository::held_workspace_directory() const
{
    // Uses the same converter as `get_workspace_directory`, so both give the same answer for the
    // same stored text.
    return read_held(held_value(kSettingWorkspaceRoot), workspace_directory_of);
}

AppResult<void> SettingsRepository::set_workspace_directory(std::string_view path) const
{
    auto const trimmed = core::trim_unicode(path);
    if (trimmed.empty())
        return core::app_error(std::string(kWorkspaceDirectoryEmptyError));
    return set_string_setting(kSettingWorkspaceRoot, trimmed);
}

AppResult<std::string> SettingsRepository::get_app_locale() const { return app_locale_of(TRY(read_value(kSettingAppLocale))); }

std::optional<AppResult<std::string>> SettingsRepository::held_app_locale() const
{
    return read_held(held_value(kSettingAppLocale), app_locale_of);
}

AppResult<void> SettingsRepository::set_string_setting(std::string_view key, std::string_view value) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // The row is written first: when that fails, TRY returns and the map keeps the earlier
        // value.
        TRY(connection.execute(kUpsertValue, {key, value}));
        hold(key, std::string(value));
        return {};
    });
}

AppResult<std::size_t> SettingsRepository::get_positive_usize(std::string_view key, std::size_t default_value) const
{
    auto const value = TRY(read_value(key));
    if (!value.has_value())
        return default_value;
    auto const number = core::parse_unsigned_decimal(core::trim_unicode(*value));
    // Text that is no number and a stored "0" both fall back, so with a default of 5 a stored "0"
    // gives 5 and " 12 " gives 12.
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
