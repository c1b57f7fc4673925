/*
 * Runs write_new_file against a temporary directory and checks the stored bytes, the permission
 * bits and the errors for a taken path and an absent parent directory.
 */
#include "infra/exclusive_create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace velmora::infra::exclusive_create {
namespace {

using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;

TEST(ExclusiveCreate, a_new_file_gets_its_bytes_and_mode_and_never_replaces_one_there)
{
    TempDir folder;
    auto const path = folder / "script.py";
    ASSERT_TRUE(write_new_file(path, "print(1)\n", 0600).has_value());
    EXPECT_EQ(read_file(path), "print(1)\n");
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // st_mode also holds the file type, so the mask keeps just the nine permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    write_file(folder / "taken.py", "kept");
    auto const taken = write_new_file(folder / "taken.py", "other", 0600);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error(), std::errc::file_exists);
    // Read again because an error result alone would not prove the old bytes survived.
    EXPECT_EQ(read_file(folder / "taken.py"), "kept");
    EXPECT_EQ(write_new_file(folder / "missing/x.py", "", 0600).error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace velmora::infra::exclusive_create
