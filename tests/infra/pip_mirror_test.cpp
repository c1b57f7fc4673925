#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/config/app_config.h"
#include "infra/pip_mirror.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra::pip_mirror {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

constexpr char kBuiltinUrl[] = "https://pypi.tuna.tsinghua.edu.cn/simple";
constexpr char kBuiltinHostName[] = "pypi.tuna.tsinghua.edu.cn";

struct MirrorCase {
    char const* name;
    std::optional<std::string> vite_flag;
    std::optional<std::string> app_flag;
    std::optional<std::string> index_url;
    std::vector<std::string> hosts;
    Args expected_args;
    Env expected_env;
    // nullopt: no pip.conf after configuring.
    std::optional<std::string> expected_conf;
};

std::vector<MirrorCase> mirror_cases()
{
    Env const builtin_env {{"PIP_INDEX_URL", kBuiltinUrl}, {"PIP_TRUSTED_HOST", kBuiltinHostName}, {"UV_DEFAULT_INDEX", kBuiltinUrl},
        {"UV_INDEX_URL", kBuiltinUrl}};
    Args const builtin_args {"--index-url", kBuiltinUrl, "--trusted-host", kBuiltinHostName};
    std::string const builtin_conf
        = std::string("[global]\nindex-url = ") + kBuiltinUrl + "\ntrusted-host =\n    " + kBuiltinHostName + "\n";
    std::string const own = "https://user:secret@pypi.corp/simple";
    return {
        {"nothing set: built-in mirror", {}, {}, {}, {}, builtin_args, builtin_env, builtin_conf},
        {"vite flag TRUE with blanks: off", "  TRUE ", {}, {}, {}, {}, {}, std::nullopt},
        {"vite flag 0 decides over app flag 1", "0", "1", {}, {}, builtin_args, builtin_env, builtin_conf},
        {"app flag yes alone: off", {}, "yes", {}, {}, {}, {}, std::nullopt},
        {"blank index counts as unset", {}, {}, "   ", {}, builtin_args, builtin_env, builtin_conf},
        {"own index, mirror on: built-in host trusted", {}, {}, " " + own + " ", {},
            {"--index-url", own, "--trusted-host", kBuiltinHostName},
            {{"PIP_INDEX_URL", own}, {"PIP_TRUSTED_HOST", kBuiltinHostName}, {"UV_DEFAULT_INDEX", own}, {"UV_INDEX_URL", own}},
            "[global]\nindex-url = " + own + "\ntrusted-host =\n    " + kBuiltinHostName + "\n"},
        {"own index, mirror off: no host", "on", {}, own, {}, {"--index-url", own},
            {{"PIP_INDEX_URL", own}, {"UV_DEFAULT_INDEX", own}, {"UV_INDEX_URL", own}},
            "[global]\nindex-url = " + own + "\ntrusted-host =\n    \n"},
        {"blank host skipped, first host in env", "1", {}, own, {" ", "a.corp", " b.corp"},
            {"--index-url", own, "--trusted-host", "a.corp", "--trusted-host", " b.corp"},
            {{"PIP_INDEX_URL", own}, {"PIP_TRUSTED_HOST", "a.corp"}, {"UV_DEFAULT_INDEX", own}, {"UV_INDEX_URL", own}},
            "[global]\nindex-url = " + own + "\ntrusted-host =\n    a.corp\n     b.corp\n"},
    };
}

TEST(PipMirror, ArgumentsEnvironmentAndConfigFollowTheSettings)
{
    TempDir root;
    config::RuntimeConfig runtime;
    runtime.runtime_root = (root / "runtime").string();
    // A configured interpreter elsewhere does not move pip.conf.
    runtime.python_path = (root / "elsewhere" / "python").string();
    auto const python = runtime.default_python_path();
    write_file(python, "");
    auto const conf = python.parent_path().parent_path() / "pip.conf";
    EXPECT_EQ(conf, root / "runtime" / "envs" / "comfyui-default" / "pip.conf");

    for (auto const& test : mirror_cases()) {
        SCOPED_TRACE(test.name);
        ScopedEnv env;
        env.set("VITE_APP_I18N_ENABLED", test.vite_flag);
        env.set("APP_I18N_ENABLED", test.app_flag);
        config::InstallerConfig installer;
        installer.pip_index_url = test.index_url;
        installer.pip_trusted_hosts = test.hosts;

        Args args {"install"};
        append_pip_install_args(installer, args);
        Args expected {"install"};
        expected.insert(expected.end(), test.expected_args.begin(), test.expected_args.end());
        EXPECT_EQ(args, expected);
        EXPECT_EQ(pip_mirror_env(installer), test.expected_env);

        write_file(conf, "stale");
        ASSERT_TRUE(configure_runtime_pip_mirror(runtime, installer));
        if (test.expected_conf)
            EXPECT_EQ(read_file(conf), *test.expected_conf);
        else
            EXPECT_FALSE(fs::exists(conf));
        // A second call with nothing to remove succeeds too.
        ASSERT_TRUE(configure_runtime_pip_mirror(runtime, installer));
    }
}

TEST(PipMirror, MissingManagedPythonWritesNothing)
{
    TempDir root;
    config::RuntimeConfig runtime;
    runtime.runtime_root = (root / "runtime").string();
    ASSERT_TRUE(configure_runtime_pip_mirror(runtime, config::InstallerConfig {}));
    EXPECT_FALSE(fs::exists(root / "runtime"));
}

TEST(PipMirror, CredentialsAreLeftOutOfLoggedAddresses)
{
    EXPECT_EQ(without_credentials("https://user:secret@pypi.corp/simple?x=a@b"), "https://pypi.corp/simple?x=a@b");
    EXPECT_EQ(without_credentials("https://pypi.corp/simple"), "https://pypi.corp/simple");
    EXPECT_EQ(without_credentials("not a url @ all"), "not a url @ all");
}

} // namespace
} // namespace velmora::infra::pip_mirror
