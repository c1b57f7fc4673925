#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app_state/app_state.h"
#include "core/image/pictures.h"
#include "infra/db/settings_repository.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr rlim_t kFileSizeLimit = 1 << 20;

// A write past the limit ends the process as kill -9 does: nothing of the
// process runs after it.
void kill_at_once(int) { ::kill(::getpid(), SIGKILL); }

// Waits until this process runs no thread but the calling one: a job thread
// of an application closed just before may still be ending (the last owner
// of the store closes it on its own thread), and a child forked beside it
// could inherit a lock that thread holds, such as SQLite's file lock table.
void wait_until_single_threaded()
{
    auto const threads = [] { return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()); };
    while (threads() > 1)
        std::this_thread::sleep_for(10ms);
}

// Opens the application in `folder` in a child process and runs `import`
// there, killing the child the moment any file it writes grows past the
// limit. The child's wait status.
int import_killed_mid_write(fs::path const& folder, std::function<void(app::AppState const&)> const& import)
{
    // The image library is loaded before the fork: a child of a process with
    // threads must not take the dynamic loader's locks, which one of those
    // threads may have held at the fork.
    (void)core::image::pictures();
    wait_until_single_threaded();
    pid_t const child = ::fork();
    if (child == 0) {
        try {
            auto const state = velmora::testing::open_app(folder);
            if (!state->settings_repository().set_string_setting(infra::db::kSettingWorkspaceRoot, (folder / "workspace").string()))
                ::_exit(2);
            std::signal(SIGXFSZ, kill_at_once);
            rlimit const limit {kFileSizeLimit, kFileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            import(*state);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    for (auto const deadline = std::chrono::steady_clock::now() + 60s; ::waitpid(child, &status, WNOHANG) == 0;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the import did not end";
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

// The regular files below `folder` by name, with their sizes.
std::map<std::string, std::uintmax_t> files_below(fs::path const& folder)
{
    std::map<std::string, std::uintmax_t> files;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
}

TEST(InterruptedImport, leaves_no_file_under_its_final_name_and_the_next_start_removes_the_rest)
{
    using Import = std::function<void(app::AppState const&, std::string const&)>;
    struct Case {
        char const* name;
        Import import;
    };
    for (auto const& [name, import] : std::vector<Case> {
             {"asset",
                 [](app::AppState const&state, std::string const&source) {
                     (void)state.create_asset_library_item({"", "", source, "20240102", std::nullopt});
                 }},
             {"scene", [](app::AppState const&state, std::string const&source) { (void)state.import_scene_library_item("Beach", source); }},
             {"product",
                 [](app::AppState const&state, std::string const&source) {
                     (void)state.create_product_with_base_image({"Mug", "", source});
                 }},
         }) {
        SCOPED_TRACE(name);
        velmora::testing::TempDir folder;
        velmora::testing::write_app_config(folder.path());
        auto const source = folder / "photo.png";
        velmora::testing::write_file(source, std::string(4 * kFileSizeLimit, 'p'));
        fs::create_directories(folder / "workspace");

        int const status = import_killed_mid_write(folder.path(), [&](app::AppState const& state) { import(state, source.string()); });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;

        // Only the temporary file holds the cut-off copy.
        auto const cut_off = files_below(folder / "workspace");
        ASSERT_EQ(cut_off.size(), 1u);
        EXPECT_TRUE(std::regex_match(cut_off.begin()->first, std::regex(R"(\.velmora-[0-9a-f]{16}\.part)"))) << cut_off.begin()->first;
        EXPECT_EQ(cut_off.begin()->second, kFileSizeLimit);

        auto const later = velmora::testing::open_app(folder.path());
        EXPECT_TRUE(files_below(folder / "workspace").empty());
    }
}

} // namespace
} // namespace velmora::core::library
