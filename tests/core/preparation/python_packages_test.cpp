/*
 * Exercises the installation of a product's Python packages against a fake managed runtime. The
 * fixture builds a fake bundle and installs it through the real bootstrapper; its pip then records
 * each call instead of reaching an index. Tests pass in a log callback and a stop callback, then
 * compare the log lines, the recorded pip arguments and the number of stops. Small text files in
 * the environment folder steer the fake, for example to make pip fail or to leave a package
 * unimportable.
 */
#include "core/preparation/python_packages.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "infra/runtime/bootstrap.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using products::PythonPackageDependency;
using velmora::testing::error_of;
using velmora::testing::read_json_lines;
using velmora::testing::write_file;
using Lines = std::vector<std::string>;

// Leaves the module name unset, so the name to import is derived from the id.
PythonPackageDependency pip_package(std::string id, std::string version = "1.0")
{
    return {std::move(id), "pip", std::nullopt, std::move(version)};
}

// The nodes carry nothing but an id, which is all the rembg node case needs.
products::ProductPackageManifest package_of(std::vector<PythonPackageDependency> python, std::vector<std::string> node_ids = {})
{
    products::ProductPackageManifest package;
    package.dependencies.python_packages = std::move(python);
    for (auto& id : node_ids)
        package.dependencies.custom_nodes.push_back({std::move(id), std::nullopt, {}, {}});
    return package;
}

// The fake runtime bundle as the managed environment: its pip records each
// call and makes what it installs importable.
class PythonPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.set("VITE_APP_I18N_ENABLED", "1");
        auto bundle = velmora::testing::build_fake_runtime_bundle(m_root / "fake");
        m_config = velmora::testing::runtime_test_config(m_root.path(), 1);
        // These two index addresses are repeated in index_arguments(), and the two places have to
        // agree.
        m_config.installer.pip_index_url = "https://index/simple";
        m_config.installer.pip_extra_index_urls = {"https://extra/simple"};
        // Installs the fake interpreter and pip under the configured root; without this step
        // env_dir() would hold nothing to run.
        ASSERT_TRUE(infra::runtime::bootstrap::RuntimeBootstrapper(m_config.runtime).install_managed_runtime(bundle.tree()));
    }

    fs::path env_dir() const { return velmora::testing::managed_env_dir(m_config); }
    fs::path python() const { return env_dir() / "bin/python"; }
    // Reads the record anew each time, so it shows the calls made up to that moment. Tests expect
    // it to be empty when pip was never started.
    std::vector<nlohmann::json> pip_calls() const { return read_json_lines(env_dir() / "pip-calls.jsonl"); }
    // The pip install argument lists, without "install" and the index arguments.
    std::vector<Lines> installs() const
    {
        std::vector<Lines> result;
        for (auto const& call : pip_calls()) {
            Lines arguments = call;
            if (arguments.front() != "install")
                continue;
            auto const index = index_arguments();
            // The search wants the index arguments as one unbroken run in the given order, so a
            // call that lacks one or splits them up is reported.
            EXPECT_TRUE(std::ranges::search(arguments, index).begin() != arguments.end()) << call.dump();
            Lines rest;
            for (auto it = arguments.begin() + 1; it != arguments.end(); ++it) {
                // Arguments are dropped by value, wherever they stand. A call of "install", the
                // six index arguments and "pkg-a==1.0" leaves just {"pkg-a==1.0"}.
                if (std::ranges::find(index, *it) == index.end())
                    rest.push_back(*it);
            }
            result.push_back(rest);
        }
        return result;
    }
    // The order counts, because installs() looks for this list as a whole.
    Lines index_arguments() const
    {
        auto const constraints = m_root / "data/runtime-config/pip-constraints-macos-x64.txt";
        return {"--index-url", "https://index/simple", "-c", constraints.string(), "--extra-index-url", "https://extra/simple"};
    }
    PythonLog log()
    {
        // The line arrives as a view, so it is copied into a string before it is kept.
        return [this](std::string_view line) { m_log.emplace_back(line); };
    }
    // Counts the requests to stop the running ComfyUI and reports success, so the installation
    // goes on.
    std::function<AppResult<void>()> stop()
    {
        return [this]() -> AppResult<void> {
            ++m_stops;
            return {};
        };
    }

    velmora::testing::ScopedEnv m_env;
    velmora::testing::TempDir m_root;
    infra::config::AppConfig m_config;
    Lines m_log;
    int m_stops = 0;
};

TEST_F(PythonPackages, EverythingImportsSoOnlyTheStackIsChecked)
{
    // Both packages already import in the fake runtime, so there is nothing to install and no
    // reason to stop ComfyUI; the stack check runs all the same.
    auto const package = package_of({pip_package("json"), pip_package("numpy", "1.26.4")});
    auto repaired = install_product_python_packages(m_config, package, log(), stop());
    ASSERT_TRUE(repaired) << repaired.error().message;
    EXPECT_FALSE(*repaired);
    EXPECT_EQ(m_stops, 0);
    EXPECT_EQ(m_log, (Lines {"validatingTorchStack", "torchStackHealthy"}));
    EXPECT_TRUE(pip_calls().empty());
}

TEST_F(PythonPackages, MissingPackagesInstallInManifestOrder)
{
    // "json" stands between the two missing packages but already imports, so the expected order is
    // pkg-a, then pkg_b.
    auto const package = package_of({pip_package("pkg-a", "1.0"), pip_package("json"), pip_package("pkg_b", "2.0b1")});
    auto repaired = install_product_python_packages(m_config, package, log(), stop());
    ASSERT_TRUE(repaired) << repaired.error().message;
    // One stop serves both installations, and the log shows it ahead of the first of them.
    EXPECT_EQ(m_stops, 1);
    // The stack is checked twice: once at the end of the installation step, before
    // "pythonPackagesInstalled", and once more afterwards by the outer function.
    EXPECT_EQ(m_log,
        (Lines {"shuttingDownComfyuiForPython", "installingPythonOrdered:pkg-a \u2192 pkg_b", "installingPythonPackage:pkg-a==1.0",
            "installingPythonPackage:pkg_b==2.0b1", "validatingTorchStack", "torchStackHealthy", "pythonPackagesInstalled:pkg-a, pkg_b",
            "validatingTorchStack", "torchStackHealthy"}));
    EXPECT_EQ(installs(), (std::vector<Lines> {{"pkg-a==1.0"}, {"pkg_b==2.0b1"}}));
    auto const calls = read_json_lines(env_dir() / "python-calls.jsonl");
    // The package spec is the last argument of an install call, which is how this finds the run
    // for pkg-a among all the recorded interpreter calls.
    auto const install = std::ranges::find_if(calls, [](auto const& call) { return call["argv"].back() == "pkg-a==1.0"; });
    ASSERT_NE(install, calls.end());
    EXPECT_EQ((*install)["argv"][0], "-m");
    EXPECT_EQ((*install)["env"]["PYTHONNOUSERSITE"], "1");
}

TEST_F(PythonPackages, RembgGetsTheDefaultOnnxRuntimeFirst)
{
    // The manifest names only rembg; the onnxruntime entry and its version are added by the code
    // under test.
    auto const package = package_of({pip_package("rembg", "2.0.67")});
    auto repaired = install_product_python_packages(m_config, package, log(), stop());
    ASSERT_TRUE(repaired) << repaired.error().message;
    // llvmlite and numba go in just before rembg but do not appear in the ordered list or the
    // closing summary, which name only onnxruntime and rembg.
    EXPECT_EQ(m_log,
        (Lines {"shuttingDownComfyuiForPython", "onnxruntimeDefaultForRembg", "installingPythonOrdered:onnxruntime \u2192 rembg",
            "installingPythonPackage:onnxruntime==1.23.2", "installingPythonIntelWheel:llvmlite==0.41.1",
            "installingPythonIntelWheel:numba==0.58.1", "installingPythonPackage:rembg==2.0.67", "validatingTorchStack",
            "torchStackHealthy", "pythonPackagesInstalled:onnxruntime, rembg", "validatingTorchStack", "torchStackHealthy"}));
    // The rembg call itself also restricts llvmlite to binary wheels, so pip may not build that
    // dependency from source while resolving rembg.
    EXPECT_EQ(installs(),
        (std::vector<Lines> {{"onnxruntime==1.23.2"}, {"--only-binary", "llvmlite", "llvmlite==0.41.1"},
            {"--only-binary", "numba", "numba==0.58.1"}, {"--only-binary", "llvmlite", "rembg==2.0.67"}}));
}

TEST_F(PythonPackages, InstallListOrder)
{
    struct Case {
        char const* name;
        products::ProductPackageManifest package;
        Lines expected;
    };
    // A rembg node alone puts onnxruntime at the front; a rembg package gets it directly before
    // itself. An onnxruntime declared in the manifest keeps its place, even after rembg. In the
    // last case numpy is left out because it already imports.
    for (auto const& item : std::vector<Case> {
             {"rembg node puts onnxruntime first", package_of({pip_package("pkg-a")}, {"comfyui-rembg-node"}), {"onnxruntime", "pkg-a"}},
             {"before the first rembg", package_of({pip_package("pkg-a"), pip_package("rembg"), pip_package("pkg-c")}),
                 {"pkg-a", "onnxruntime", "rembg", "pkg-c"}},
             {"declared onnxruntime stays", package_of({pip_package("rembg"), pip_package("onnxruntime", "1.20.0")}),
                 {"rembg", "onnxruntime"}},
             {"no rembg, no onnxruntime", package_of({pip_package("pkg-a"), pip_package("numpy")}), {"pkg-a"}},
         }) {
        // This only computes the list and installs nothing, so the cases can share one
        // environment.
        EXPECT_EQ(python_packages_to_install(m_config, item.package), item.expected) << item.name;
    }
}

TEST_F(PythonPackages, InstalledButNotImportableIsRepairedByThePackagesBeforeIt)
{
    // pkg-b is installed but needs pkg_a, which nothing installed yet.
    write_file(env_dir() / "installed.txt", "pkg-b\n");
    // Importing pkg_b runs this line, so it fails until pkg_a is present.
    write_file(env_dir() / "fake-site/pkg_b/__init__.py", "import pkg_a\n");
    // Only packages listed before pkg-b are tried as its repair. "json" already imports, pkg-a is
    // installed and makes pkg-b importable, and pkg-d, which comes later, is left alone.
    auto const package = package_of({pip_package("json"), pip_package("pkg-a"), pip_package("pkg-b"), pip_package("pkg-d")});
    auto repaired = install_python_packages(m_config, package, {"pkg-b"}, log());
    ASSERT_TRUE(repaired) << repaired.error().message;
    EXPECT_EQ(m_log,
        (Lines {"pythonInstalledButNotImportable:pkg-b", "installingPythonPackage:pkg-a==1.0", "pythonDepsFixed:pkg-b",
            "validatingTorchStack", "torchStackHealthy"}));
    // pkg-b is not installed a second time; adding what it needed was enough.
    EXPECT_EQ(installs(), (std::vector<Lines> {{"pkg-a==1.0"}}));
}

TEST_F(PythonPackages, RefusedOrFailedInstallations)
{
    struct Case {
        char const* name;
        PythonPackageDependency dependency;
        std::string error;
    };
    // The strategy is compared exactly, without folding case or trimming spaces, and a version of
    // blanks counts as missing. Ids and versions that start with a dash or contain a space are
    // refused, since pip could otherwise take part of them as an option.
    for (auto const& item : std::vector<Case> {
             {"strategy in capitals", {"pkg-a", "PIP", std::nullopt, "1"}, "unsupported python package install strategy for pkg-a: PIP"},
             {"strategy with a space", {"pkg-a", "pip ", std::nullopt, "1"}, "unsupported python package install strategy for pkg-a: pip "},
             {"blank version", {"pkg-a", "pip", std::nullopt, " \t"}, "python package pkg-a is missing required version"},
             {"option as id", {"--pre", "pip", std::nullopt, "1"}, "invalid python package name: --pre"},
             {"id with a space", {"pkg a", "pip", std::nullopt, "1"}, "invalid python package name: pkg a"},
             {"version with an option", {"pkg-a", "pip", std::nullopt, "1 --pre"}, "invalid python package version for pkg-a: 1 --pre"},
             {"version with a leading dash", {"pkg-a", "pip", std::nullopt, "-1"}, "invalid python package version for pkg-a: -1"},
         }) {
        EXPECT_EQ(error_of(install_python_packages(m_config, package_of({item.dependency}), {item.dependency.id}, log())), item.error)
            << item.name;
    }
    // All the cases above must be refused before pip starts. The check stands here because the
    // calls below do run pip.
    EXPECT_TRUE(pip_calls().empty());

    // pip succeeds for pkg-c but the module still doesn't import, which must be an error of its
    // own and not pass as installed.
    write_file(env_dir() / "no-import.txt", "pkg-c\n");
    EXPECT_EQ(error_of(install_python_packages(m_config, package_of({pip_package("pkg-c")}), {"pkg-c"}, log())),
        "pythonImportFailedAfterPip:pkg-c");
    EXPECT_EQ(error_of(install_python_packages(m_config, package_of({}), {"pkg-x"}, log())), "python package spec not found: pkg-x");
    // This file stays in place for the rest of the test, so steps that need a working pip have to
    // come before it.
    write_file(env_dir() / "pip-failure", "no matching distribution");
    EXPECT_EQ(error_of(install_python_packages(m_config, package_of({pip_package("pkg-e")}), {"pkg-e"}, log())),
        "pip install failed for pkg-e: no matching distribution");
    // The pip failure is still set up, yet the error names the interpreter, so the path is checked
    // before pip is tried.
    m_config.runtime.python_path = (m_root / "absent/python").string();
    EXPECT_EQ(error_of(install_python_packages(m_config, package_of({pip_package("pkg-e")}), {"pkg-e"}, log())),
        "managed runtime python not found: " + (m_root / "absent/python").string());
}

TEST_F(PythonPackages, BundledPackageIsSkippedWithoutTheInstaller)
{
    // Calling the single-package step directly with numpy must succeed with just a log line, since
    // the runtime already brings that package.
    ASSERT_TRUE(pip_install_python_spec(m_config, python(), pip_package("numpy", "1.26.4"), log()));
    EXPECT_EQ(m_log, (Lines {"runtimeBundledPythonSkip:numpy"}));
    EXPECT_TRUE(pip_calls().empty());
}

} // namespace
} // namespace velmora::core::preparation
