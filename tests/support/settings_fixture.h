#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "infra/db/database.h"
#include "infra/db/settings_repository.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// A test with a fresh database (under .local of a temporary folder) and its
// settings repository.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto database = infra::db::Database::open(m_root / ".local/app.db");
        ASSERT_TRUE(database.has_value()) << database.error().message;
        m_settings.emplace(std::move(database).value());
    }

    infra::db::SettingsRepository const& settings() const { return *m_settings; }

    TempDir m_root;
    std::optional<infra::db::SettingsRepository> m_settings;
};

// The error text of a result, or "<success>".
template <class T>
std::string error_of(core::AppResult<T> const& result)
{
    return result.has_value() ? "<success>" : result.error().message;
}

} // namespace velmora::testing
