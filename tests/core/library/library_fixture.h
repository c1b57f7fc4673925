#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "infra/db/database.h"
#include "infra/db/settings_repository.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// A fresh database in a temporary folder whose workspace folder exists and is
// set, for the library actions to work over.
class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture();

    void set_setting(std::string_view key, std::string_view value) const;
    // A file of `bytes` under <folder>/<sources>/<name>.
    std::filesystem::path source_file(std::string const& name, std::string const& bytes) const;

    TempDir m_folder;
    infra::db::Database m_database;
    infra::db::SettingsRepository m_settings {m_database};
    std::filesystem::path m_workspace = m_folder / "workspace";
};

} // namespace velmora::testing
