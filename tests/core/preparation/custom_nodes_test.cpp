/*
 * Exercises the install of custom nodes from git, archives and local folders against real files
 * and a real git program. The fixture builds a small repository in a temporary folder, and the
 * tests hand lists of sources to install_custom_nodes through install or install_one. They then
 * compare the result, the files below nodes_root() and the collected log lines. m_log and
 * m_progress grow over all installs of one test, so a test that compares the whole log has to
 * clear it between installs. git must be found on PATH while SetUp runs.
 */
#include "core/preparation/custom_nodes.h"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/preparation_progress.h"
#include "core/base/text.h"
#include "infra/child_process.h"
#include "infra/runtime/bootstrap.h"
#include "support/file_server_fake.h"
#include "support/make_zip.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using products::CustomNodeDependency;
using products::DownloadSource;
using velmora::testing::error_of;
using velmora::testing::read_file;
using velmora::testing::write_file;
using Lines = std::vector<std::string>;

// Optional fields left out stay unset, which differs from an empty string. A call that gives a ref
// has to pass {} for the priority first, as in source("git", repo(), {}, "tag", "1.4.0").
DownloadSource source(std::string type, std::string value, std::optional<std::uint32_t> priority = {},
    std::optional<std::string> ref_type = {}, std::optional<std::string> ref = {})
{
    return {std::move(type), std::move(value), priority, std::move(ref_type), std::move(ref)};
}

class CustomNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_config = velmora::testing::runtime_test_config(m_root.path(), 1);
        make_repository();
    }

    // main: "v1" tagged 1.4.0, then "v2"; branch feature: "feature".
    void make_repository()
    {
        auto const repo = m_root / "repo";
        fs::create_directories(repo);
        // The identity is passed with -c so that commits work on a machine without any git user
        // settings, and -C selects the repository without changing the working folder of the test
        // process. A failing command is recorded as a test failure and gives whatever output there
        // is, or an empty string if git couldn't be run.
        auto const git = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"-c", "user.name=t", "-c", "user.email=t@example.com", "-C", repo.string()});
            auto run = infra::child_process::run({"git", arguments});
            EXPECT_TRUE(run && run->succeeded()) << fmt::format("{}", fmt::join(arguments, " "));
            return run ? run->standard_output : std::string();
        };
        auto const commit = [&](std::string const& text) {
            write_file(repo / "version.txt", text);
            git({"add", "version.txt"});
            git({"commit", "-q", "-m", text});
        };
        git({"init", "-q", "-b", "main"});
        commit("v1");
        git({"tag", "1.4.0"});
        // rev-parse ends its output with a line break, which would spoil the hash as a ref. The
        // hash has to be taken here, before the next commit moves HEAD away from "v1".
        m_first_commit = std::string(core::trim_unicode(git({"rev-parse", "HEAD"})));
        commit("v2");
        git({"checkout", "-q", "-b", "feature"});
        commit("feature");
        // A source without a ref gets the branch that HEAD names. Going back to main makes that
        // "v2"; staying on feature would give "feature".
        git({"checkout", "-q", "main"});
    }

    fs::path nodes_root() const { return m_root / "runtime/comfyui/custom_nodes"; }
    std::string repo() const { return (m_root / "repo").string(); }

    AppResult<bool> install(std::vector<CustomNodeDependency> const& nodes, Lines const& ids)
    {
        // The label is copied into the inner callback because that callback is used after this
        // outer call has returned. Each report is stored before m_cancel is looked at, so a
        // canceled install still leaves its entry in m_progress.
        ProgressFor const progress_for = [this](std::string const& label) -> DownloadProgress {
            return [this, label](std::uint64_t received, std::optional<std::uint64_t>) -> AppResult<void> {
                m_progress.push_back(fmt::format("{} {}", label, received));
                if (m_cancel)
                    return app_error(std::string(kPreparationCanceled));
                return {};
            };
        };
        // One attempt without a pause makes a failing source give its error at once, instead of
        // slowing down the failure tests with retries.
        return install_custom_nodes(m_config, nodes, ids, progress_for, [this](std::string_view line) { m_log.emplace_back(line); },
            {.attempts = 1, .pause = std::chrono::milliseconds(0)});
    }
    // The id is fixed to "node", which is why errors and log lines in the tests carry that name.
    // The target sets the folder below nodes_root(); without one the folder is named after the id.
    AppResult<bool> install_one(std::vector<DownloadSource> sources, std::optional<std::string> target = {})
    {
        return install({{"node", std::move(target), {}, std::move(sources)}}, {"node"});
    }

    velmora::testing::ScopedEnv m_env;
    velmora::testing::TempDir m_root;
    infra::config::AppConfig m_config;
    // Hash of the "v1" commit, the same one that tag 1.4.0 points to.
    std::string m_first_commit;
    Lines m_log;
    Lines m_progress;
    // While true, every progress report answers with the cancel error. A source that fails before
    // its first report is not affected.
    bool m_cancel = false;
};

TEST_F(CustomNodes, GitReferences)
{
    struct Case {
        char const* name;
        std::optional<std::string> ref_type;
        std::optional<std::string> ref;
        std::string version;
    };
    // A ref counts only together with a kind: "ref without kind" names feature and still gets
    // "v2". An unknown kind is accepted as long as no ref comes with it. All cases share the
    // folder Target, so each later one must also replace what the case before it left there, for
    // example "v1" by "feature".
    for (auto const& item : std::vector<Case> {
             {"tag", "tag", "1.4.0", "v1"},
             {"branch", "branch", "feature", "feature"},
             {"branch without ref", "branch", std::nullopt, "v2"},
             {"commit", "commit", m_first_commit, "v1"},
             {"unknown kind without ref", "label", std::nullopt, "v2"},
             {"ref without kind", std::nullopt, "feature", "v2"},
         }) {
        m_log.clear();
        auto installed = install_one({source("git", repo(), {}, item.ref_type, item.ref)}, "Target");
        ASSERT_TRUE(installed) << item.name << ": " << installed.error().message;
        EXPECT_TRUE(*installed);
        EXPECT_EQ(read_file(nodes_root() / "Target/version.txt"), item.version) << item.name;
        EXPECT_EQ(m_log, (Lines {"nodeRequirementsSkipped:node"})) << item.name;
    }
    // m_progress is not cleared in the loop, so this is the last report of the last case. A git
    // source reports a count of 1 under the node's label.
    EXPECT_EQ(m_progress.back(), "node 1");
}

TEST_F(CustomNodes, GitFailures)
{
    struct Case {
        char const* name;
        DownloadSource source;
        std::string error;
    };
    for (auto const& item : std::vector<Case> {
             {"unknown kind with ref", source("git", repo(), {}, "label", "x"),
                 fmt::format("unsupported git refType for source {}: label", repo())},
             {"option as value", source("git", "--upload-pack=touch /tmp/x"),
                 R"(refused git argument starting with "-": --upload-pack=touch /tmp/x)"},
             {"option as ref", source("git", repo(), {}, "branch", "-x"), R"(refused git argument starting with "-": -x)"},
             {"unknown tag", source("git", repo(), {}, "tag", "9.9"), "git checkout tag failed: "},
         }) {
        auto const error = error_of(install_one({item.source}));
        // Only the beginning is compared, since the text after "git checkout tag failed: " comes
        // from git itself. Values starting with "-" have to be refused up front, because git would
        // take them as options.
        EXPECT_TRUE(error.starts_with("failed to install custom node node: " + item.error)) << item.name << ": " << error;
        EXPECT_FALSE(fs::exists(nodes_root() / "node")) << item.name;
    }
}

TEST_F(CustomNodes, WithoutGitTheNextSourceInstalls)
{
    auto const bin = m_root / "bin";
    fs::create_directories(bin);
    // An empty folder as PATH hides git. This can only happen after SetUp, which needs git to
    // build the repository.
    m_env.set("PATH", bin.string());
    write_file(m_root / "local/Node/file.txt", "copied");
    // The git source is listed second but has the lower number, 1, so its turn comes before the
    // folder with 2. Its failure must not end the install.
    auto installed = install_one({source("local_dir", (m_root / "local/Node").string(), 2), source("git", repo(), 1)});
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_file(nodes_root() / "node/file.txt"), "copied");

    EXPECT_EQ(error_of(install_one({source("git", repo())})), "failed to install custom node node: git is not available on this system");
}

TEST_F(CustomNodes, ArchiveAndFolderSources)
{
    // Both archives wrap their content in a single top folder, which the install strips:
    // Wrapper/nodes.py arrives as Named/nodes.py.
    velmora::testing::make_zip(m_root / "served/node.zip", {{"Wrapper/nodes.py", "direct"}});
    velmora::testing::make_zip(m_root / "local/node.zip", {{"Top/nodes.py", "local"}, {"Top/link", {{"link", "/etc"}}}});
    write_file(m_root / "local/dir/nodes.py", "folder");
    velmora::testing::FileServerFake server(m_root / "served");
    struct Case {
        char const* name;
        DownloadSource source;
        std::string content;
    };
    for (auto const& item : std::vector<Case> {
             {"direct archive", source("direct", server.url("/node.zip")), "direct"},
             {"local archive", source("local_file", (m_root / "local/node.zip").string()), "local"},
             {"local folder", source("local_dir", (m_root / "local/dir").string()), "folder"},
         }) {
        auto installed = install_one({item.source}, "Named");
        ASSERT_TRUE(installed) << item.name << ": " << installed.error().message;
        EXPECT_EQ(read_file(nodes_root() / "Named/nodes.py"), item.content) << item.name;
    }
    // The archive's link was never followed into a copy of its target.
    EXPECT_FALSE(fs::is_directory(fs::symlink_status(nodes_root() / "Named/link")));
}

TEST_F(CustomNodes, FailuresOfTheWholeNode)
{
    // Blank values don't count as sources. With none left, the node gets its own error without the
    // "failed to install" prefix.
    EXPECT_EQ(error_of(install_one({source("direct", " "), source("git", "")})), "customNodeMissingSource:node");
    // Canceling is already on here, yet the next error doesn't mention it: all three sources fail
    // before they report progress, local/dir because it doesn't exist yet.
    m_cancel = true;
    EXPECT_EQ(error_of(install_one({source("svn", "x", 1), source("local_file", (m_root / "none.zip").string(), 2),
                  source("local_dir", (m_root / "local/dir").string(), 3)})),
        "failed to install custom node node: unsupported custom node source type: svn | failed to read local custom node archive: No such "
        "file or directory | "
            + fmt::format("source path does not exist: {}", (m_root / "local/dir").string()));
    EXPECT_FALSE(fs::exists(nodes_root() / "node"));
    // Now the folder exists, so the copy gets as far as a progress report, and the cancel error
    // comes through.
    write_file(m_root / "local/dir/a.txt", "a");
    EXPECT_EQ(error_of(install_one({source("local_dir", (m_root / "local/dir").string())})),
        "failed to install custom node node: preparation canceled");
    EXPECT_FALSE(fs::exists(nodes_root() / "node"));
    m_cancel = false;
    EXPECT_EQ(error_of(install_one({source("local_dir", (m_root / "local/dir").string())}, "../outside")),
        "failed to install custom node node: unsafe name from the package manifest: ../outside");
    EXPECT_EQ(error_of(install({}, {"ghost"})), "custom node spec not found: ghost");
    // An empty id list is a success with the value false, while an unknown id such as "ghost" is
    // an error.
    auto nothing = install({}, {});
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_TRUE(fs::is_directory(nodes_root()));
}

TEST_F(CustomNodes, RequirementsInstallIntoTheManagedEnvironment)
{
    m_env.set("VITE_APP_I18N_ENABLED", "1");
    auto bundle = velmora::testing::build_fake_runtime_bundle(m_root / "fake");
    // The managed environment has to exist before the node is installed, because the node's
    // requirements go into it.
    ASSERT_TRUE(infra::runtime::bootstrap::RuntimeBootstrapper(m_config.runtime).install_managed_runtime(bundle.tree()));
    // torch belongs to the managed packages, so its line is logged as skipped; the opencv-python
    // line is left for pip.
    write_file(m_root / "local/req/requirements.txt", "torch>=2\nopencv-python==4.9\n");
    auto installed = install_one({source("local_dir", (m_root / "local/req").string())});
    ASSERT_TRUE(installed) << installed.error().message;
    auto const requirements = (nodes_root() / "node/requirements.txt").string();
    ASSERT_GE(m_log.size(), 3u);
    EXPECT_EQ(m_log.front(), "nodeRequirementsInstalling:" + requirements);
    EXPECT_EQ(m_log[1], "nodeRequirementsSkippedManaged:torch>=2");
    EXPECT_EQ(m_log.back(), "nodeRequirementsInstalled:node");
    auto const calls = velmora::testing::read_json_lines(velmora::testing::managed_env_dir(m_config) / "pip-calls.jsonl");
    // One recorded call shows that the requirements are passed to pip together as a file, not
    // package by package.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], "install");
    EXPECT_EQ(calls[0][1], "-r");
}

} // namespace
} // namespace velmora::core::preparation
