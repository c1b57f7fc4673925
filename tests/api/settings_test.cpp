/*
 * Checks how a workspace path and a locale are cleaned up, validated and stored. The tests call
 * the settings functions with the fixture's repository, then read the setting back, so the
 * returned value and the stored one are checked separately. The refusal tests store a known
 * workspace first and verify that it survives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "api/settings.h"
#include "core/base/text.h"
#include "infra/db/db_test_support.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::api::settings {
namespace {

namespace fs = std::filesystem;
using velmora::testing::db::is_ok;

class SettingsCommands : public velmora::testing::SettingsFixture {
protected:
    std::optional<std::string> stored_workspace() const { return settings().get_workspace_directory().value(); }
    // Expected paths start from the resolved root, because the temporary folder may itself lie
    // behind a symbolic link.
    fs::path canonical_root() const { return fs::canonical(m_root.path()); }
};

TEST_F(SettingsCommands, workspace_is_created_with_its_parents_and_stored_canonical)
{
    // Expects trimming and then normalising: the spaces and the trailing ideographic space U+3000
    // go, and a/b/../c becomes a/c.
    auto const requested = m_root.path() / "a" / "b" / ".." / "c";
    auto const stored = set_workspace_directory(settings(), "  " + requested.string() + "\u3000");

    ASSERT_TRUE(is_ok(stored));
    auto const expected = (canonical_root() / "a" / "c").string();
    EXPECT_EQ(*stored, expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(stored_workspace(), expected);
}

TEST_F(SettingsCommands, workspace_reached_through_a_link_stores_the_target)
{
    fs::create_directories(m_root / "target");
    fs::create_directory_symlink(m_root / "target", m_root / "link");

    auto const stored = set_workspace_directory(settings(), (m_root / "link").string());

    ASSERT_TRUE(is_ok(stored));
    EXPECT_EQ(*stored, (canonical_root() / "target").string());
    EXPECT_EQ(stored_workspace(), *stored);
}

TEST_F(SettingsCommands, blank_workspace_path_is_refused_and_nothing_changes)
{
    // Written through the repository, which skips the path checks, so /kept need not exist.
    ASSERT_TRUE(is_ok(settings().set_workspace_directory("/kept")));
    for (std::string_view blank : {"", "   ", "\t\n\u3000"}) {
        auto const stored = set_workspace_directory(settings(), blank);
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error().message, kWorkspacePathEmpty);
    }
    EXPECT_EQ(stored_workspace(), "/kept");
}

TEST_F(SettingsCommands, relative_workspace_path_is_refused_and_nothing_is_created)
{
    ASSERT_TRUE(is_ok(settings().set_workspace_directory("/kept")));
    auto const here = fs::current_path();
    // A relative path would be created under the current directory, so that is moved into the test
    // root, where the checks below would find it.
    fs::current_path(m_root.path());
    // A tilde is not expanded and counts as relative. The error carries the trimmed path, so " ~ "
    // is reported as "~".
    for (std::string_view relative : {"relative/dir", "~/x", "./ws", " ~ "}) {
        auto const stored = set_workspace_directory(settings(), relative);
        ASSERT_FALSE(stored.has_value()) << relative;
        EXPECT_EQ(stored.error().message, "app_state_workspace_path_not_absolute:" + std::string(core::trim_unicode(relative)));
    }
    fs::current_path(here);
    // Looking for the first component is enough: creating relative/dir would leave "relative"
    // behind.
    for (auto const* created : {"relative", "~", "ws"})
        EXPECT_FALSE(fs::exists(m_root / created)) << created;
    EXPECT_EQ(stored_workspace(), "/kept");
}

TEST_F(SettingsCommands, workspace_that_cannot_be_created_keeps_the_old_setting)
{
    // A regular file blocks both cases, once as the workspace itself and once as its parent.
    velmora::testing::write_file(m_root / "file", "x");
    ASSERT_TRUE(is_ok(set_workspace_directory(settings(), (m_root / "old").string())));
    auto const before = stored_workspace();

    struct Case {
        fs::path path;
        std::errc error;
    };
    for (auto const& [path, error] :
        {Case {m_root / "file", std::errc::not_a_directory}, Case {m_root / "file" / "below", std::errc::not_a_directory}}) {
        auto const stored = set_workspace_directory(settings(), path.string());
        ASSERT_FALSE(stored.has_value()) << path;
        // The system text is taken from the error code, so the test does not depend on the
        // platform's wording.
        EXPECT_EQ(stored.error().message, "app_state_cannot_create_workspace:" + std::make_error_code(error).message());
    }
    EXPECT_EQ(stored_workspace(), before);
}

TEST_F(SettingsCommands, locale_is_normalised_stored_and_returned)
{
    struct Case {
        std::string_view given;
        std::string_view code;
    };
    // Covers a language name, a code in the wrong case, and two inputs, unknown and empty, that
    // fall back to zh-CN.
    for (auto const& [given, code] : {Case {"English", "en"}, Case {"ja-jp", "ja-JP"}, Case {"de", "zh-CN"}, Case {"", "zh-CN"}}) {
        auto const stored = set_app_locale(settings(), given);
        ASSERT_TRUE(is_ok(stored));
        EXPECT_EQ(*stored, code) << given;
        EXPECT_EQ(settings().get_app_locale().value(), code) << given;
    }
}

} // namespace
} // namespace velmora::api::settings
