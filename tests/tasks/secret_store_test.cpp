/*
 * Stores tokens through a file-backed secret store, then reopens the same folder to check that
 * they persist under owner-only permissions. A second case checks that opening reports an error
 * when the folder cannot exist. Each works in its own temporary directory.
 */
#include "infra/secret_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/task_token_store.h"
#include "support/temp_dir.h"

using namespace velmora;

namespace {

unsigned mode_of(std::filesystem::path const& path)
{
    // Zeroed so that a failed stat yields mode 0, which matches no expected mode.
    struct stat info { };
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

} // namespace

TEST(SecretStore, file_store_keeps_owner_only_entries_across_reopen)
{
    velmora::testing::TempDir root;
    auto const folder = root / ".local/secrets";
    {
        auto store = infra::SecretStore::open(folder, infra::SecretBackend::File).value();
        EXPECT_FALSE(store.uses_keyring());
        core::TaskTokenStore tokens(store);
        ASSERT_TRUE(tokens.put("task-1", "first").has_value());
        ASSERT_TRUE(tokens.put("task-1", "tok-1").has_value());
        // Used verbatim as a file name, this id would land outside the folder and escape the count
        // below.
        ASSERT_TRUE(tokens.put("../task-2", "tok-2").has_value());
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    std::size_t entries = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
        EXPECT_EQ(mode_of(entry.path()), 0600u);
    }
    // Three puts over two ids: the second task-1 put replaces the first.
    EXPECT_EQ(entries, 2u);

    core::TaskTokenStore reopened(infra::SecretStore::open(folder, infra::SecretBackend::File).value());
    EXPECT_EQ(reopened.get("task-1").value(), "tok-1");
    EXPECT_EQ(reopened.get("../task-2").value(), "tok-2");
    EXPECT_FALSE(reopened.get("task-3").value().has_value());
    ASSERT_TRUE(reopened.remove("task-1").has_value());
    // Removing an absent entry still succeeds.
    ASSERT_TRUE(reopened.remove("task-1").has_value());
    EXPECT_FALSE(reopened.get("task-1").value().has_value());
}

TEST(SecretStore, an_unusable_folder_fails_without_the_secret)
{
    velmora::testing::TempDir root;
    // A regular file as parent makes the folder impossible to create.
    velmora::testing::write_file(root / "blocker", "x");
    auto store = infra::SecretStore::open(root / "blocker/secrets", infra::SecretBackend::File);
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().message.starts_with("secret store failed: "));
}
