/*
 * Opens a database file inside the temporary folder, then creates the workspace folder and stores
 * it as the workspace root.
 */
#include "core/library/library_fixture.h"

#include <stdexcept>

namespace velmora::testing {

namespace {

// Throws because it runs in a constructor's initializer list, where a gtest assertion could not
// stop the set-up.
infra::db::Database open_database(std::filesystem::path const& path)
{
    auto database = infra::db::Database::open(path);
    if (!database)
        throw std::runtime_error(database.error().message);
    return std::move(*database);
}

} // namespace

LibraryFixture::LibraryFixture()
    : m_database(open_database(m_folder / ".local/app.db"))
{
    std::filesystem::create_directories(m_workspace);
    set_setting("workspace.root", m_workspace.string());
}

void LibraryFixture::set_setting(std::string_view key, std::string_view value) const
{
    auto const stored = m_settings.set_string_setting(key, value);
    // A failure leaves only this function; the calling test goes on.
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
}

std::filesystem::path LibraryFixture::source_file(std::string const& name, std::string const& bytes) const
{
    auto path = m_folder / "sources" / name;
    write_file(path, bytes);
    return path;
}

} // namespace velmora::testing
