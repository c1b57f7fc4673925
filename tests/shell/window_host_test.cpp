#include <gtest/gtest.h>

#include <filesystem>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

} // namespace

// Without --serve the GUI-free executable hands over to the window executable
// beside it before it touches any state; with none there it says so.
TEST(WindowHost, without_the_window_executable_beside_it_the_app_names_it_and_writes_nothing)
{
    velmora::testing::TempDir home;
    auto const binary = home / "prefix/bin/velmora-ai";
    fs::create_directories(binary.parent_path());
    fs::copy_file(VELMORA_BINARY, binary);
    auto const result = velmora::testing::run_process(
        {binary.string()}, {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "xdg").string()}}, home.path());
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_NE(result.standard_error.find((home / "prefix/bin/velmora-ai-window").string()), std::string::npos) << result.standard_error;
    EXPECT_FALSE(fs::exists(home / "xdg"));
}
