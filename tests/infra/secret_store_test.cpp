/*
 * Checks the file-backed secret store, both directly and through the task token store on top of
 * it. Each test opens a store in a fresh temporary folder and then looks at its results and, where
 * files matter, at the folder itself. Task tokens share one store with other secrets such as the
 * session, so cleaning up tokens must leave those alone.
 */
#include "infra/secret_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/tasks/task_token_store.h"
#include "support/temp_dir.h"

using namespace velmora;

namespace {

// Keeps only the nine permission bits. If stat() fails, the zeroed struct gives 0, which matches
// no mode expected here.
unsigned mode_of(std::filesystem::path const& path)
{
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
        // Writing the same id again replaces the token, so three writes leave two entries.
        ASSERT_TRUE(tokens.put("task-1", "tok-1").has_value());
        // An id that looks like a path must still become an entry inside the folder, where the
        // count below finds it.
        ASSERT_TRUE(tokens.put("../task-2", "tok-2").has_value());
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    std::size_t entries = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
        EXPECT_EQ(mode_of(entry.path()), 0600u);
    }
    EXPECT_EQ(entries, 2u);

    core::TaskTokenStore reopened(infra::SecretStore::open(folder, infra::SecretBackend::File).value());
    EXPECT_EQ(reopened.get("task-1").value(), "tok-1");
    EXPECT_EQ(reopened.get("../task-2").value(), "tok-2");
    // A missing token is a successful read with no value, not an error.
    EXPECT_FALSE(reopened.get("task-3").value().has_value());
    ASSERT_TRUE(reopened.remove("task-1").has_value());
    // Removing what is already gone succeeds too.
    ASSERT_TRUE(reopened.remove("task-1").has_value());
    EXPECT_FALSE(reopened.get("task-1").value().has_value());
}

TEST(SecretStore, an_unusable_folder_fails_without_the_secret)
{
    velmora::testing::TempDir root;
    // A regular file stands where a parent folder is needed, so the store's folder cannot be
    // created.
    velmora::testing::write_file(root / "blocker", "x");
    auto store = infra::SecretStore::open(root / "blocker/secrets", infra::SecretBackend::File);
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().message.starts_with("secret store failed: "));
}

TEST(SecretStore, opening_the_file_store_removes_what_cut_off_writes_left)
{
    velmora::testing::TempDir root;
    auto const folder = root / ".local/secrets";
    {
        auto store = infra::SecretStore::open(folder, infra::SecretBackend::File).value();
        ASSERT_TRUE(store.put("session", "kept").has_value());
    }
    velmora::testing::write_file(folder / ".velmora-00000000deadbeef.part", "a whole token");
    // Opening removes the partial file but leaves a stranger's file in place, and keys() does not
    // list it.
    velmora::testing::write_file(folder / "notes.txt", "not ours to judge");
    auto store = infra::SecretStore::open(folder, infra::SecretBackend::File).value();
    EXPECT_FALSE(std::filesystem::exists(folder / ".velmora-00000000deadbeef.part"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_EQ(store.keys().value(), std::vector<std::string> {"session"});
    EXPECT_EQ(store.get("session").value(), "kept");
}

TEST(SecretStore, tokens_of_tasks_that_do_not_exist_are_forgotten_and_others_kept)
{
    velmora::testing::TempDir root;
    auto store = infra::SecretStore::open(root / "secrets", infra::SecretBackend::File).value();
    core::TaskTokenStore tokens(store);
    for (auto const* id : {"task-1", "task-2", "task-3"})
        ASSERT_TRUE(tokens.put(id, "tok").has_value());
    ASSERT_TRUE(store.put("session", "record").has_value());
    // The callback says which tasks still exist; only task-2 does, so the tokens of task-1 and
    // task-3 go.
    EXPECT_EQ(tokens.forget_orphans([](std::string_view id) { return id == "task-2"; }).value(), 2u);
    EXPECT_FALSE(tokens.get("task-1").value().has_value());
    EXPECT_EQ(tokens.get("task-2").value(), "tok");
    EXPECT_FALSE(tokens.get("task-3").value().has_value());
    EXPECT_EQ(store.get("session").value(), "record");
}
