// System settings readers and writers.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "infra/db/database.h"
#include "infra/db/db_test_support.h"
#include "infra/db/settings_repository.h"
#include "support/temp_dir.h"

namespace velmora::infra::db {
namespace {

using velmora::testing::TempDir;
using namespace velmora::testing::db;

// Each test runs on a new database file in its own directory. m_root is declared before
// m_settings, so the repository goes away before the directory object whose file it uses.
class Settings : public ::testing::Test {
protected:
    // The repository can only be built once the open has succeeded, hence the optional. A fatal
    // failure in SetUp makes GoogleTest skip the test body, so settings() is not reached with
    // nothing in it.
    void SetUp() override
    {
        auto database = Database::open(m_root / ".local/app.db");
        ASSERT_TRUE(is_ok(database));
        m_settings.emplace(std::move(database).value());
    }

    SettingsRepository& settings() { return *m_settings; }

    // Writes the raw text through the repository, past the trimming that set_workspace_directory
    // does. The ASSERT returns from this helper alone: a failed write is recorded, but the calling
    // test goes on.
    void store(std::string_view key, std::string_view value) { ASSERT_TRUE(is_ok(settings().set_string_setting(key, value))); }

    // Reads the row over a separate connection, so the answer comes from the file and not from a
    // value the repository holds.
    std::string stored(std::string_view key)
    {
        auto connection = open_plain(m_root / ".local/app.db");
        return connection.query_row("SELECT value FROM system_settings WHERE key = ?1", {key}, [](Row const& row) { return row.text(0); })
            .value();
    }

    TempDir m_root;
    std::optional<SettingsRepository> m_settings;
};

TEST_F(Settings, new_database_gives_the_defaults)
{
    EXPECT_EQ(settings().get_workspace_directory().value(), std::nullopt);
    EXPECT_EQ(settings().get_app_locale().value(), "zh-CN");
    EXPECT_EQ(settings().get_runtime_setup_skipped().value(), false);
    EXPECT_EQ(settings().get_positive_usize(kSettingSchedulerMaxConcurrency, 5).value(), 5u);
    EXPECT_EQ(settings().get_positive_usize(kSettingCloudMaterializeMaxParallel, 8).value(), 8u);
    // The fallback is the caller's argument and not tied to the key: an unknown key gives back the
    // 42 passed here.
    EXPECT_EQ(settings().get_positive_usize("missing.key", 42).value(), 42u);
}

TEST_F(Settings, positive_usize_parses_or_falls_back_to_the_default)
{
    struct Case {
        std::string stored;
        std::size_t expected;
    };
    // Outer white space, a leading plus and leading zeros are accepted, and the ideographic space
    // U+3000 counts as white space. 18446744073709551615 is 2^64 - 1, the largest 64-bit size; one
    // more no longer fits and gives the default. Zero falls back too, since the value must be
    // positive. No parsed value here equals 5, so a 5 can only mean the fallback.
    std::vector<Case> const cases {
        {"  12  ", 12},
        {"+3", 3},
        {"007", 7},
        {"\u3000\t9\n", 9},
        {"18446744073709551615", 18446744073709551615u},
        {"0", 5},
        {"-2", 5},
        {"2.5", 5},
        {"abc", 5},
        {"+", 5},
        {"", 5},
        {"1 2", 5},
        {"18446744073709551616", 5},
        {"99999999999999999999999", 5},
    };
    for (auto const& test : cases) {
        store(kSettingSchedulerMaxConcurrency, test.stored);
        auto value = settings().get_positive_usize(kSettingSchedulerMaxConcurrency, 5);
        ASSERT_TRUE(is_ok(value));
        EXPECT_EQ(*value, test.expected) << "stored: \"" << test.stored << "\"";
    }
}

TEST_F(Settings, runtime_setup_skipped_accepts_only_exact_truthy_words)
{
    struct Case {
        std::string stored;
        bool expected;
    };
    // The value is trimmed, U+00A0 and U+3000 included, and then compared exactly, case and all.
    // Inner spaces stay, so "y es" does not become "yes".
    std::vector<Case> const cases {
        {" yes ", true},
        {"1", true},
        {"true", true},
        {"\u00a01\u3000", true},
        {"TRUE", false},
        {"Yes", false},
        {"on", false},
        {"2", false},
        {"0", false},
        {"", false},
        {"y es", false},
    };
    for (auto const& test : cases) {
        store(kSettingRuntimeSetupSkipped, test.stored);
        auto value = settings().get_runtime_setup_skipped();
        ASSERT_TRUE(is_ok(value));
        EXPECT_EQ(*value, test.expected) << "stored: \"" << test.stored << "\"";
    }
}

TEST_F(Settings, app_locale_is_always_one_of_the_codes)
{
    struct Case {
        std::string stored;
        std::string expected;
    };
    // The conversion happens on reading: "English" becomes the code "en", and a language without a
    // code here, such as "de", becomes "zh-CN".
    std::vector<Case> const cases {
        {"English", "en"},
        {"de", "zh-CN"},
        {"zh-CN", "zh-CN"},
        {"en", "en"},
    };
    for (auto const& test : cases) {
        store(kSettingAppLocale, test.stored);
        auto value = settings().get_app_locale();
        ASSERT_TRUE(is_ok(value));
        EXPECT_EQ(*value, test.expected) << "stored: \"" << test.stored << "\"";
    }
}

TEST_F(Settings, workspace_directory_is_trimmed_and_never_empty)
{
    // The setter trims before it writes, so the row itself holds the clean path, not just the
    // getter's answer.
    ASSERT_TRUE(is_ok(settings().set_workspace_directory("  /home/me/工作区 \t")));
    EXPECT_EQ(stored(kSettingWorkspaceRoot), "/home/me/工作区");
    EXPECT_EQ(settings().get_workspace_directory().value(), "/home/me/工作区");

    // A path of nothing but white space is refused before any write, so the row checked below
    // still holds the earlier path.
    auto empty = settings().set_workspace_directory(" \u3000 ");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, kWorkspaceDirectoryEmptyError);
    // The literal is checked beside the constant so that a change to the constant's text fails
    // here.
    EXPECT_EQ(empty.error().message, "工作目录路径不能为空");
    EXPECT_EQ(stored(kSettingWorkspaceRoot), "/home/me/工作区");
}

TEST_F(Settings, workspace_directory_read_trims_and_treats_blank_as_none)
{
    // Stored without the setter's trimming, so this shows that the getter trims by itself.
    store(kSettingWorkspaceRoot, "\u00a0/data/ws\n");
    EXPECT_EQ(settings().get_workspace_directory().value(), "/data/ws");
    store(kSettingWorkspaceRoot, "   ");
    EXPECT_EQ(settings().get_workspace_directory().value(), std::nullopt);
}

TEST_F(Settings, string_setting_is_stored_unchanged_and_the_later_write_wins)
{
    store(kSettingRuntimeSetupSkipped, " 1 ");
    EXPECT_EQ(stored(kSettingRuntimeSetupSkipped), " 1 ");
    EXPECT_TRUE(settings().get_runtime_setup_skipped().value());
    store(kSettingRuntimeSetupSkipped, "0");
    EXPECT_EQ(stored(kSettingRuntimeSetupSkipped), "0");
    EXPECT_FALSE(settings().get_runtime_setup_skipped().value());
}

TEST_F(Settings, a_value_that_is_not_text_is_the_library_error)
{
    // x'00ff' is a blob literal. The reader reports the wrong column type instead of falling back
    // to "zh-CN" as it does for an unknown text.
    ASSERT_TRUE(is_ok(settings().database().with_connection([](Connection& connection) {
        return connection.execute("INSERT INTO system_settings (key, value) VALUES ('app.locale', x'00ff')");
    })));
    auto locale = settings().get_app_locale();
    ASSERT_FALSE(locale.has_value());
    EXPECT_EQ(locale.error().message, "Invalid column type Blob at index: 0, name: value");
}

TEST_F(Settings, held_answers_match_the_database_reads_once_a_value_was_read_or_written)
{
    // The outer optional tells whether an answer is held at all; what it wraps is the answer.
    // Nothing was read or written yet, so both are empty.
    EXPECT_FALSE(settings().held_app_locale().has_value());
    EXPECT_FALSE(settings().held_workspace_directory().has_value());
    // A read of a missing value holds its absence too.
    EXPECT_EQ(settings().get_app_locale().value(), "zh-CN");
    EXPECT_EQ(settings().get_workspace_directory().value(), std::nullopt);
    ASSERT_TRUE(settings().held_app_locale().has_value());
    ASSERT_TRUE(settings().held_workspace_directory().has_value());
    EXPECT_EQ(settings().held_app_locale()->value(), "zh-CN");
    // Held, but with no directory inside: known to be absent, which differs from not yet read.
    EXPECT_EQ(settings().held_workspace_directory()->value(), std::nullopt);

    struct Case {
        std::string_view key;
        std::string stored;
    };
    Case const cases[] = {
        {kSettingAppLocale, "en"},
        {kSettingAppLocale, "English"},
        {kSettingAppLocale, "de"},
        {kSettingWorkspaceRoot, " /data/ws\n"},
        {kSettingWorkspaceRoot, "\u3000"},
    };
    // No read through settings() stands between the write and the held answer, so the write itself
    // must renew it, already converted or trimmed. Both answers are compared each round, so a
    // write to one key must also leave the other's answer right.
    for (auto const& c : cases) {
        store(c.key, c.stored);
        // A second repository on the same file reads the database itself.
        SettingsRepository const fresh(settings().database());
        EXPECT_EQ(settings().held_app_locale()->value(), fresh.get_app_locale().value()) << c.stored;
        EXPECT_EQ(settings().held_workspace_directory()->value(), fresh.get_workspace_directory().value()) << c.stored;
    }
}

TEST_F(Settings, held_values_answer_while_the_database_is_busy_and_copies_share_them)
{
    store(kSettingAppLocale, "en");
    SettingsRepository const copy = settings();
    std::promise<void> locked;
    std::promise<void> release;
    // Keeps the connection occupied until release is set. The lambda uses locals by reference, so
    // the thread must be joined before the test returns.
    std::thread holder([&] {
        auto held_lock = settings().database().with_connection([&](Connection&) {
            locked.set_value();
            release.get_future().wait();
        });
        EXPECT_TRUE(is_ok(held_lock));
    });
    // Without this wait the reads could run before the connection is taken and prove nothing.
    locked.get_future().wait();
    auto reads = std::async(std::launch::async, [&] {
        auto const held = copy.held_app_locale();
        return std::pair {held && *held ? **held : "", copy.get_app_locale().value_or("")};
    });
    bool const answered = reads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before the result is checked: if the reads were blocked, they can now finish, and
    // reads.get() does not hang. Leaving the test before the join would destroy a running thread,
    // which ends the process.
    release.set_value();
    holder.join();
    EXPECT_TRUE(answered);
    auto const [held, read] = reads.get();
    EXPECT_EQ(held, "en");
    EXPECT_EQ(read, "en");
}

} // namespace
} // namespace velmora::infra::db
