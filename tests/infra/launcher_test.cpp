/*
 * Tests how programs of the desktop are started to open paths, show files and visit addresses.
 * `FakeDesktop` puts small shell scripts in the place of the real helpers and points PATH at them,
 * so the tests see the exact arguments and choose the exit status without a desktop running. The
 * scripts report back through files in a temporary folder, which the fixture reads. The remaining
 * tests cover the reaping of ended children, the encoding of file addresses and the launcher that
 * records its calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "infra/db/db_test_support.h"
#include "infra/launcher.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using velmora::testing::db::is_ok;

// Helpers named like the desktop's that write their arguments, one a line,
// to $LAUNCH_LOG, add their name to $LAUNCH_LOG.names and end with the status
// in $EXIT_OPEN or $EXIT_DBUS (0 unless set); PATH holds only them.
class FakeDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto [program, status] : {std::pair {kOpenProgram, "EXIT_OPEN"}, std::pair {kDbusCallProgram, "EXIT_DBUS"}}) {
            auto const path = m_root / "bin" / std::string(program);
            // The arguments go to a `.part` file that is then renamed, so the log appears complete
            // or not at all; `arguments()` waits just for the file to exist. `mv` needs its full
            // path because PATH holds the fakes alone. The doubled braces leave `${EXIT_OPEN:-0}`
            // in the script.
            write_file(path,
                "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$LAUNCH_LOG.part\"\n"
                "/bin/mv \"$LAUNCH_LOG.part\" \"$LAUNCH_LOG\"\necho \"${0##*/}\" >> \"$LAUNCH_LOG.names\"\n"
                    + fmt::format("exit ${{{}:-0}}\n", status));
            fs::permissions(path, fs::perms::owner_all);
        }
        m_env.set("PATH", (m_root / "bin").string());
        m_env.set("LAUNCH_LOG", log_path().string());
    }

    fs::path log_path() const { return m_root / "launch.log"; }

    // The arguments the helper was started with, once it has run.
    std::vector<std::string> arguments() const
    {
        // The helper is a separate process, so its log may appear late. After ten seconds without
        // one the list comes back empty and the caller's comparison fails, instead of the test
        // hanging.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(log_path()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(log_path());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir m_root;
    ScopedEnv m_env;
    // Declared before the launcher that is given it, and after the folder the scripts live in.
    // Members are destroyed in reverse, so the launcher goes first and the folder last.
    background::JobGroup m_reapers {"opened programs"};
    SystemLauncher m_launcher {m_reapers};
};

TEST_F(FakeDesktop, open_path_passes_an_absolute_path_so_no_name_reads_as_an_option)
{
    fs::create_directories(m_root / "-rf");
    auto const previous = fs::current_path();
    // The working directory belongs to the whole process. It is put back before the first ASSERT,
    // which could otherwise leave the test early and affect later ones.
    fs::current_path(m_root.path());
    auto const opened = m_launcher.open_path("-rf");
    fs::current_path(previous);

    ASSERT_TRUE(is_ok(opened));
    EXPECT_EQ(arguments(), std::vector<std::string> {(m_root / "-rf").string()});
}

TEST_F(FakeDesktop, open_path_fails_with_the_cause_of_a_failing_opener)
{
    // An unset `exit` lets the script end with 0, which is success. Statuses 2, 3 and 4 have an
    // explanation in the message; 9 has none and is given as a bare number.
    struct Case {
        std::optional<std::string> exit;
        std::optional<std::string> error;
    } const cases[] {
        {std::nullopt, std::nullopt},
        {"2", "xdg-open ended with status 2: the item does not exist"},
        {"3", "xdg-open ended with status 3: no file manager or default application is set up"},
        {"4", "xdg-open ended with status 4: the file manager or default application failed"},
        {"9", "xdg-open ended with status 9"},
    };
    for (auto const& c : cases) {
        m_env.set("EXIT_OPEN", c.exit);
        auto const opened = m_launcher.open_path(m_root.path());
        EXPECT_EQ(opened.has_value(), !c.error) << c.exit.value_or("0");
        if (!opened) {
            EXPECT_EQ(opened.error().message, c.error);
        }
    }
}

TEST_F(FakeDesktop, reveal_asks_the_file_manager_for_the_item_as_an_encoded_address)
{
    // Blank, comma, quotes and backslash would upset the quoted list passed to `gdbus`, so they
    // must arrive percent-encoded. The Chinese character becomes its three UTF-8 bytes, %E5%9B%BE.
    auto const item = m_root / "a b,'c\\\"d" / "图.png";

    ASSERT_TRUE(is_ok(m_launcher.reveal_path(item)));

    EXPECT_EQ(arguments(),
        (std::vector<std::string> {"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1", "--object-path",
            "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
            "['" + file_uri(m_root.path()) + "/a%20b%2C%27c%5C%22d/%E5%9B%BE.png']", "''"}));
}

TEST_F(FakeDesktop, reveal_opens_the_folder_when_no_file_manager_answers_and_fails_when_that_fails_too)
{
    // Covers the three outcomes: the file manager answers, the folder is opened in its place, or
    // both fail and the message carries both causes.
    struct Case {
        std::optional<std::string> dbus_exit;
        std::optional<std::string> open_exit;
        std::vector<std::string> helpers;
        std::optional<std::string> error;
    } const cases[] {
        {std::nullopt, std::nullopt, {"gdbus"}, std::nullopt},
        {"1", std::nullopt, {"gdbus", "xdg-open"}, std::nullopt},
        {"1", "3", {"gdbus", "xdg-open"},
            "could not show the item in the file manager (gdbus ended with status 1) nor open its folder (xdg-open ended with "
            "status 3: no file manager or default application is set up)"},
    };
    auto const item = m_root / "out" / "a.png";
    for (auto const& c : cases) {
        // The scripts append to this file, so names left from the case before would count as
        // helpers of this one.
        fs::remove(log_path().string() + ".names");
        m_env.set("EXIT_DBUS", c.dbus_exit);
        m_env.set("EXIT_OPEN", c.open_exit);
        auto const revealed = m_launcher.reveal_path(item);
        EXPECT_EQ(revealed.has_value(), !c.error) << c.dbus_exit.value_or("0");
        if (!revealed) {
            EXPECT_EQ(revealed.error().message, c.error);
        }
        EXPECT_EQ(velmora::testing::read_file(log_path().string() + ".names"), fmt::format("{}\n", fmt::join(c.helpers, "\n")));
        // When both helpers run, the second replaces the log, so it holds the argument of
        // `xdg-open`: the folder that contains the item, not the item.
        if (c.helpers.size() == 2) {
            EXPECT_EQ(arguments(), std::vector<std::string> {(m_root / "out").string()});
        }
    }
}

TEST_F(FakeDesktop, open_url_passes_the_address_alone)
{
    // The blank must not split the address into two arguments, and it is passed on as it is, not
    // encoded.
    ASSERT_TRUE(is_ok(m_launcher.open_url("https://example.com/a b?c=1")));
    EXPECT_EQ(arguments(), std::vector<std::string> {"https://example.com/a b?c=1"});
}

TEST_F(FakeDesktop, address_that_reads_as_an_option_is_refused)
{
    // A leading dash would make the helper take the address for one of its options, so the call
    // fails with a fixed message.
    auto const opened = m_launcher.open_url("--help");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, kUrlLooksLikeOption);
}

TEST_F(FakeDesktop, missing_helper_fails_with_the_system_text)
{
    // This folder is never created, so neither helper can be found. The expected text is asked of
    // the system instead of being written out here.
    m_env.set("PATH", (m_root / "empty").string());
    auto const missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
    for (auto const& result : {m_launcher.open_path(m_root.path()), m_launcher.open_url("https://example.com")}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, missing);
    }
    auto const revealed = m_launcher.reveal_path(m_root.path());
    ASSERT_FALSE(revealed.has_value());
    // The same cause appears twice, once for the call to the file manager and once for opening the
    // folder.
    EXPECT_EQ(revealed.error().message, fmt::format(fmt::runtime(kRevealFailed), missing, missing));
}

TEST(SpawnDetached, ended_children_are_reaped)
{
    background::JobGroup reapers("opened programs");
    // The program ends at once, so whether its /proc entry goes away depends on the job group
    // collecting it.
    auto const pid = spawn_detached(reapers, {"/bin/true"});
    ASSERT_TRUE(is_ok(pid));

    // A reaped child leaves /proc; an unreaped one stays there as a zombie.
    auto const proc = fs::path("/proc") / std::to_string(*pid);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(proc));
}

TEST(FileUri, encodes_everything_but_unreserved_bytes_and_slashes)
{
    // The percent sign is itself encoded, to %25, so a name that already holds one can be told
    // from an escape.
    EXPECT_EQ(file_uri("/a-b_c.d~e/f g%h#i?j"), "file:///a-b_c.d~e/f%20g%25h%23i%3Fj");
}

TEST(RecordingLauncher, records_calls_and_fails_on_request)
{
    RecordingLauncher launcher;
    ASSERT_TRUE(is_ok(launcher.open_path("/a")));
    // From here calls fail with this text until `fail_with` is given nullopt.
    launcher.fail_with("broken");
    auto const failed = launcher.open_url("https://x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "broken");
    launcher.fail_with(std::nullopt);
    ASSERT_TRUE(is_ok(launcher.reveal_path("/b")));

    using Action = RecordingLauncher::Action;
    // The failed `open_url` is missing from the list: a call made to fail is not recorded.
    EXPECT_EQ(launcher.calls(), (std::vector<RecordingLauncher::Call> {{Action::OpenPath, "/a"}, {Action::RevealPath, "/b"}}));
}

} // namespace
} // namespace velmora::infra
