#include <gtest/gtest.h>

#include <fmt/format.h>

#include "infra/db/db_test_support.h"
#include "infra/media/ffmpeg.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace velmora::infra::ffmpeg {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using velmora::testing::write_tool_script;
using velmora::testing::db::is_ok;

TEST(MediaTools, lookup_takes_the_first_folder_holding_the_tool)
{
    TempDir first;
    TempDir second;
    write_file(second / "ffmpeg", "x");
    fs::create_directories(first / "ffmpeg.d");
    std::vector<fs::path> const folders {first.path(), second.path()};
    auto const found = find_tool("ffmpeg", folders);
    ASSERT_TRUE(is_ok(found));
    EXPECT_EQ(*found, second / "ffmpeg");

    auto const missing = find_tool("ffprobe", folders);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, fmt::format(fmt::runtime(kToolNotFound), "ffprobe"));
}

TEST(MediaTools, system_tools_are_found_and_answer)
{
    auto const path = ffmpeg_path();
    ASSERT_TRUE(is_ok(path));
    EXPECT_EQ(path->filename(), "ffmpeg");
    EXPECT_TRUE(is_ok(ensure_tools_available()));
}

TEST(MediaTools, availability_check_words_its_failures)
{
    TempDir folder;
    write_tool_script(folder / "not-executable", "exit 0", 0644);
    write_tool_script(folder / "exits-one", "exit 1");
    write_tool_script(folder / "answers", "exit 0");

    auto const cannot_run = check_tool_runs(folder / "not-executable", "ffmpeg");
    ASSERT_FALSE(cannot_run);
    EXPECT_EQ(
        cannot_run.error().message, fmt::format(fmt::runtime(kToolCannotRun), (folder / "not-executable").string(), "Permission denied"));
    auto const exits_one = check_tool_runs(folder / "exits-one", "ffmpeg");
    ASSERT_FALSE(exits_one);
    EXPECT_EQ(exits_one.error().message, fmt::format(fmt::runtime(kToolNotFound), "ffmpeg"));
    EXPECT_TRUE(is_ok(check_tool_runs(folder / "answers", "ffmpeg")));
}

TEST(MediaTools, a_tool_that_answered_is_not_run_again_and_a_failing_one_is)
{
    TempDir folder;
    auto const runs = folder / "runs";
    auto const count_runs = [&] { return fs::exists(runs) ? fs::file_size(runs) : 0; };
    write_tool_script(folder / "answers", fmt::format("printf x >> '{}'", runs.string()));
    write_tool_script(folder / "fails", fmt::format("printf x >> '{}'; exit 1", runs.string()));

    EXPECT_TRUE(is_ok(check_tool_runs_once(folder / "answers", "ffmpeg")));
    EXPECT_TRUE(is_ok(check_tool_runs_once(folder / "answers", "ffmpeg")));
    EXPECT_EQ(count_runs(), 1U);
    for (std::uintmax_t run = 2; run <= 3; ++run) {
        auto const failed = check_tool_runs_once(folder / "fails", "ffprobe");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, fmt::format(fmt::runtime(kToolNotFound), "ffprobe"));
        EXPECT_EQ(count_runs(), run);
    }
}

} // namespace
} // namespace velmora::infra::ffmpeg
