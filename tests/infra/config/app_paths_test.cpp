/*
 * Checks where the application keeps its data and how the text of an env file reaches the process
 * environment. Most path tests build a small tree in a temporary folder and pass the executable
 * and the current folder in, which makes the result independent of where the test program lies. A
 * development tree is preferred, the per-user data folder is the fallback, and the database and
 * secrets paths follow from the root. The env file tests change real process variables, except the
 * syntax test, which parses a string with its own setter and lookup.
 */
#include "infra/config/app_paths.h"

#include <gtest/gtest.h>

#include "infra/config/app_config.h"
#include "infra/config/env_file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace velmora::infra::config;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Creates both marks of a development tree, the manifest and the native project folder. One of the
// tests below shows that the manifest alone is not enough.
fs::path make_dev_tree(fs::path const& root)
{
    write_file(root / "package.json", "{}");
    fs::create_directories(root / kNativeProjectFolder);
    return root;
}

} // namespace

TEST(AppPaths, executable_below_a_dev_tree_resolves_to_it)
{
    TempDir temp;
    auto tree = make_dev_tree(temp / "tree");
    // This file is not created: the search needs only the folders above the path. The current
    // folder passed below lies outside the tree, so the answer can come only from the executable.
    auto executable = tree / "build/src/bin/velmora-ai";
    EXPECT_EQ(app_root_for(executable, temp.path()), tree);
    EXPECT_EQ(find_dev_project_root_from(executable), tree);
}

TEST(AppPaths, manifest_without_native_folder_is_not_a_dev_tree)
{
    TempDir temp;
    write_file(temp / "web/package.json", "{}");
    ScopedEnv env;
    // An absolute folder of the test's own, so that the expected fallback does not depend on the
    // home folder of whoever runs it.
    env.set("XDG_DATA_HOME", (temp / "xdg").string());
    EXPECT_FALSE(find_dev_project_root_from(temp / "web/bin/exe").has_value());
    EXPECT_EQ(app_root_for(temp / "web/bin/exe", temp / "web"), temp / "xdg" / "com.velmora.ai");
}

TEST(AppPaths, current_folder_rules)
{
    TempDir temp;
    auto tree = make_dev_tree(temp / "tree");
    // The executable lies outside the tree, or is unknown in the last check, so the current folder
    // has to decide. Starting in the native project folder must still lead up to the root of the
    // tree.
    auto outside = std::optional<fs::path>(temp / "elsewhere/exe");
    EXPECT_EQ(app_root_for(outside, tree / kNativeProjectFolder), tree);
    EXPECT_EQ(app_root_for(outside, tree), tree);
    EXPECT_EQ(app_root_for(std::nullopt, tree), tree);
}

TEST(AppPaths, per_user_folder_fallbacks)
{
    ScopedEnv env;
    env.unset("XDG_DATA_HOME");
    env.set("HOME", "/home/u");
    EXPECT_EQ(packaged_app_data_dir(), fs::path("/home/u/.local/share/com.velmora.ai"));
    // The XDG rules accept absolute paths only, so a relative value is ignored and HOME is used as
    // if the variable were unset.
    env.set("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(packaged_app_data_dir(), fs::path("/home/u/.local/share/com.velmora.ai"));
    env.set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(packaged_app_data_dir(), fs::path("/data/com.velmora.ai"));
    // With neither variable left, the result is the bare folder name, a path relative to the
    // current folder.
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
    EXPECT_EQ(packaged_app_data_dir(), fs::path("com.velmora.ai"));
}

TEST(AppPaths, relative_paths_resolve_against_the_root_and_absolute_ones_stay)
{
    EXPECT_EQ(resolve_app_relative_path("/abs/x"), fs::path("/abs/x"));
    EXPECT_EQ(resolve_app_relative_path("rel/x"), app_root_dir() / "rel/x");
    RuntimeConfig runtime;
    // An absolute runtime root keeps the application root out of both results, so they can be
    // compared in full.
    runtime.runtime_root = "/r";
    runtime.env_name = "env";
    EXPECT_EQ(runtime.default_python_path(), fs::path("/r/envs/env/bin/python"));
    EXPECT_EQ(runtime.default_comfyui_main_path(), fs::path("/r/comfyui/main.py"));
}

TEST(AppPaths, database_is_app_db_in_dot_local_under_the_root)
{
    EXPECT_EQ(default_database_path("/opt/velmora"), fs::path("/opt/velmora/.local/app.db"));
    // Without an argument the root depends on the machine, so only the last two parts of the path
    // are compared.
    EXPECT_EQ(default_database_path().filename(), "app.db");
    EXPECT_EQ(default_database_path().parent_path().filename(), ".local");
}

TEST(AppPaths, secrets_lie_beside_the_database)
{
    EXPECT_EQ(secrets_dir_for("/opt/velmora/.local/app.db"), fs::path("/opt/velmora/.local/secrets"));
}

TEST(AppPaths, this_checkout_is_a_dev_tree)
{
    // The checkout is found from the executable only when the build folder lies inside it.
    auto const checkout = fs::weakly_canonical(fs::path(VELMORA_TEST_FIXTURES) / ".." / "..");
    // On Linux this link leads to the running program. Both paths are made canonical, since a link
    // or a ".." left in one of them would defeat the prefix comparison. The slash added to the
    // checkout keeps a sibling such as /src/app-build from passing as a folder inside /src/app.
    auto const executable = fs::weakly_canonical("/proc/self/exe");
    if (!executable.string().starts_with(checkout.string() + "/"))
        GTEST_SKIP() << "the build folder is outside the checkout";
    auto root = find_dev_project_root_from_exe();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(fs::weakly_canonical(*root), checkout);
}

TEST(EnvFile, override_flag_decides_whether_existing_values_win)
{
    TempDir temp;
    write_file(temp / "a.env", "VELMORA_T_ONE=file\nVELMORA_T_TWO=file\n");
    ScopedEnv env;
    env.set("VELMORA_T_ONE", "process");
    env.unset("VELMORA_T_TWO");
    // Without override the file only fills gaps: the first variable keeps "process" and the
    // second, just unset, takes "file". The second load replaces the first one as well.
    load_env_file(temp / "a.env", Override::No);
    EXPECT_STREQ(std::getenv("VELMORA_T_ONE"), "process");
    EXPECT_STREQ(std::getenv("VELMORA_T_TWO"), "file");
    load_env_file(temp / "a.env", Override::Yes);
    EXPECT_STREQ(std::getenv("VELMORA_T_ONE"), "file");
}

TEST(EnvFile, folder_is_ignored_and_malformed_line_keeps_earlier_ones)
{
    TempDir temp;
    fs::create_directories(temp / "dir.env");
    // There is nothing to compare afterwards: the check is that the call returns normally when it
    // is given a folder.
    load_env_file(temp / "dir.env", Override::Yes);

    // Values are applied up to the line without an equals sign, and reading ends there: the first
    // variable is set and the one after the bad line is not.
    write_file(temp / "b.env", "VELMORA_T_A=1\nthis line is wrong\nVELMORA_T_B=2\n");
    ScopedEnv env;
    env.unset("VELMORA_T_A");
    env.unset("VELMORA_T_B");
    load_env_file(temp / "b.env", Override::Yes);
    EXPECT_STREQ(std::getenv("VELMORA_T_A"), "1");
    EXPECT_EQ(std::getenv("VELMORA_T_B"), nullptr);
}

TEST(EnvFile, parses_the_common_syntax)
{
    // Single quotes keep "$A" and "#" as they are, while double quotes and bare values expand
    // variables. The doubled backslash in "line\\nnext" is one backslash in the text, which the
    // parser turns into a line break inside double quotes.
    std::string const text = "# comment\n"
                             "export A=plain value # trailing comment\n"
                             "B='single $A # kept'\n"
                             "C=\"line\\nnext ${A} \\\"q\\\"\"\n"
                             "D=$A-x\n"
                             "  E = spaced\n"
                             "F=\n";
    std::vector<std::pair<std::string, std::string>> applied;
    // Answers from the pairs applied so far, so C and D can use A only because its value was
    // handed over before they were parsed.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        for (auto const& [key, value] : applied) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    };
    auto result = parse_env_text(
        text, [&](std::string const& k, std::string const& v) { applied.emplace_back(k, v); }, lookup);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // Comparing two vectors also checks the order and the number of the assignments, not only
    // their values.
    std::vector<std::pair<std::string, std::string>> const expected = {
        {"A", "plain value"},
        {"B", "single $A # kept"},
        {"C", "line\nnext plain value \"q\""},
        {"D", "plain value-x"},
        {"E", "spaced"},
        {"F", ""},
    };
    EXPECT_EQ(applied, expected);
}
