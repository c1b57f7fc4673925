/*
 * Checks how Python packages are kept in step with the managed runtime: the pins, the constraints
 * file, the filter for node requirements and the repair of the torch and numpy stack. The
 * FakeEnvironment fixture installs a fake bundle whose python and pip log their calls. Tests steer
 * it through small files such as stack-state, pip-failure and installed.txt, then compare the
 * logged command lines and the progress keys collected in m_keys. The logs are not cleared between
 * the steps of a test, so call counts add up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/runtime/bootstrap.h"
#include "infra/runtime/python_deps.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::infra::runtime::python_deps {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::read_json_lines;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using Keys = std::vector<std::string>;

// Names are looked up exactly as written, so "Pillow" finds no pin although "pillow" does. An
// empty string means that there is no pin, as for torch.
TEST(PythonDeps, PinsAndConstraints)
{
    EXPECT_EQ(pinned_product_version("pillow"), "10.4.0");
    EXPECT_EQ(pinned_product_version("Pillow"), "");
    EXPECT_EQ(pinned_product_version("torch"), "");
    EXPECT_EQ(pinned_product_version("numba"), "0.58.1");
    auto const content = constraints_content();
    // The exact size makes an added or lost entry fail here, so update it together with the pins.
    EXPECT_EQ(content.size(), 354u);
    EXPECT_TRUE(content.ends_with("numba==0.58.1\nrembg==2.0.67\n"));
}

// Names are compared without regard to case and after cutting off extras, markers and versions, so
// "numpy[extra]" counts as numpy. The whole name has to match: torch_audio is not torch and stays.
// Dropped lines keep their full text, comments included, because they are shown to the user.
TEST(PythonDeps, RequirementFilterDropsRuntimeManagedLines)
{
    struct Case {
        char const* text;
        Keys kept;
        Keys dropped;
        // True if a kept line asks for something to install. Comments, blank lines and options
        // such as --index-url do not count, but "-e ./local" does.
        bool has_requirement;
    };
    for (auto const& [text, kept, dropped, has_requirement] : std::vector<Case> {
             {"Torch>=2.1\nnumpy==1.26.4  # pinned\n", {}, {"Torch>=2.1", "numpy==1.26.4  # pinned"}, false},
             {"numpy[extra]\nnumpy; python_version>'3'\nONNXRuntime>=1.20\n", {},
                 {"numpy[extra]", "numpy; python_version>'3'", "ONNXRuntime>=1.20"}, false},
             {"torch_audio\nopencv-python\n-e ./local\n", {"torch_audio", "opencv-python", "-e ./local"}, {}, true},
             {"# only comments\n\n--index-url https://x\n", {"# only comments", "", "--index-url https://x"}, {}, false},
             {"pillow\r\nrequests2\r\n", {"requests2"}, {"pillow"}, true},
         }) {
        auto const result = filter_node_requirements(text);
        EXPECT_EQ(result.kept, kept) << text;
        EXPECT_EQ(result.dropped, dropped) << text;
        EXPECT_EQ(result.has_requirement, has_requirement) << text;
    }
}

// Both inputs are called requirements.txt and the results share one folder, so the new name has to
// tell the nodes apart or one node's list would overwrite the other's. The part after the node's
// name is left open here.
TEST(PythonDeps, FilteredFilesAreNamedPerNode)
{
    auto const first = filtered_requirements_path("/data", "/packages/a/custom_nodes/NodeA/requirements.txt");
    auto const second = filtered_requirements_path("/data", "/packages/b/custom_nodes/NodeB/requirements.txt");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), fs::path("/data/runtime-config"));
    EXPECT_TRUE(first.filename().string().starts_with("node-requirements-filtered-NodeA-requirements-")) << first;
}

// The fake bundle installed as the managed runtime, with its call logs.
class FakeEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With this set, the tests expect progress as keys, such as "torchStackHealthy".
        m_env.set("VITE_APP_I18N_ENABLED", "1");
        auto bundle = velmora::testing::build_fake_runtime_bundle(m_root / "fake");
        m_config = velmora::testing::runtime_test_config(m_root.path(), 1);
        // Distinct addresses that index_arguments() expects to find again in the pip command
        // lines.
        m_config.installer.pip_extra_index_urls = {"https://extra/simple"};
        m_config.installer.pip_index_url = "https://index/simple";
        ASSERT_TRUE(bootstrap::RuntimeBootstrapper(m_config.runtime).install_managed_runtime(bundle.tree()));
    }
    fs::path env_dir() const { return velmora::testing::managed_env_dir(m_config); }
    std::vector<nlohmann::json> pip_calls() const { return read_json_lines(env_dir() / "pip-calls.jsonl"); }
    std::size_t python_call_count() const { return read_json_lines(env_dir() / "python-calls.jsonl").size(); }
    // The tests use "broken", which a reinstall repairs, and "stuck", which is still unhealthy
    // after one.
    void set_stack(char const* state) const { write_file(env_dir() / "stack-state", state); }
    // The returned reporter holds this, so it must not outlive the fixture. Keys pile up in m_keys
    // until a test clears them.
    ProgressReporter recorder()
    {
        return [this](std::string_view key) { m_keys.emplace_back(key); };
    }
    fs::path constraints() const { return m_root / "data" / "runtime-config" / "pip-constraints-macos-x64.txt"; }
    // Mirror arguments, constraints and extra index, as every install has them.
    std::vector<std::string> index_arguments() const
    {
        // The order counts, since the tests compare whole argument lists.
        return {"--index-url", "https://index/simple", "-c", constraints().string(), "--extra-index-url", "https://extra/simple"};
    }

    ScopedEnv m_env;
    TempDir m_root;
    config::AppConfig m_config;
    Keys m_keys;
};

TEST_F(FakeEnvironment, StackRepairCycle)
{
    // The result has three forms: false if the stack was healthy already, true after a successful
    // repair, and an error if the repair failed.
    auto healthy = ensure_runtime_torch_numpy_stack(m_config, recorder());
    ASSERT_TRUE(healthy);
    EXPECT_FALSE(*healthy);
    EXPECT_EQ(m_keys, (Keys {"validatingTorchStack", "torchStackHealthy"}));
    EXPECT_TRUE(pip_calls().empty());

    m_keys.clear();
    set_stack("broken");
    auto repaired = ensure_runtime_torch_numpy_stack(m_config, recorder());
    ASSERT_TRUE(repaired) << repaired.error().message;
    EXPECT_TRUE(*repaired);
    EXPECT_EQ(m_keys, (Keys {"validatingTorchStack", "repairingTorchStack", "torchStackRepaired"}));
    std::vector<std::string> expected {"install", "--force-reinstall"};
    auto const index = index_arguments();
    expected.insert(expected.end(), index.begin(), index.end());
    expected.insert(expected.end(), {"numpy==1.26.4", "torch==2.2.2", "torchvision==0.17.2", "torchaudio==2.2.2"});
    // The healthy check before made no pip call, so this single entry is the reinstall.
    ASSERT_EQ(pip_calls().size(), 1u);
    EXPECT_EQ(pip_calls()[0], nlohmann::json(expected));
    // The log holds both the health checks and the install. The recorded argv leaves out python
    // itself, so in "-m pip install" the word "install" has index 2; shorter calls are ruled out
    // by the size test. PYTHONNOUSERSITE must be set for the install and absent from the checks.
    for (auto const& call : read_json_lines(env_dir() / "python-calls.jsonl")) {
        bool const is_install = call["argv"].size() > 2 && call["argv"][2] == "install";
        EXPECT_EQ(call["env"].contains("PYTHONNOUSERSITE"), is_install) << call["argv"].dump();
    }

    m_keys.clear();
    set_stack("stuck");
    auto stuck = ensure_runtime_torch_numpy_stack(m_config, recorder());
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().message, "torchStackRepairStillUnhealthy");
    // torchStackRepaired is missing: pip succeeded, but the check after it still found a bad
    // stack.
    EXPECT_EQ(m_keys, (Keys {"validatingTorchStack", "repairingTorchStack"}));

    // The stack is still stuck, so the next call tries to repair it again. This time pip itself
    // fails, and its output, newline included, follows the key in the error.
    write_file(env_dir() / "pip-failure", "no network\n");
    auto failed = ensure_runtime_torch_numpy_stack(m_config, recorder());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "torchStackRepairFailed:no network\n");
}

TEST_F(FakeEnvironment, NodeRequirementsSkipManagedPackages)
{
    auto const node = m_root / "packages" / "p" / "custom_nodes" / "NodeA";
    // Both lines name managed packages, so nothing is left to install and pip is not called. The
    // dropped lines are reported in full, joined by a comma and a space.
    write_file(node / "requirements.txt", "Torch>=2.1\nnumpy==1.26.4 # pinned\n");
    ASSERT_TRUE(install_node_requirements_file(m_config, node / "requirements.txt", recorder()));
    EXPECT_EQ(m_keys, (Keys {"nodeRequirementsSkippedManaged:Torch>=2.1, numpy==1.26.4 # pinned", "nodeRequirementsNoExtraDeps"}));
    EXPECT_TRUE(pip_calls().empty());
    // The stack check ran all the same.
    EXPECT_EQ(read_json_lines(env_dir() / "python-calls.jsonl").back()["argv"][0], "-c");

    m_keys.clear();
    // pillow is managed and is dropped; the other two lines go into a filtered copy, and pip gets
    // that copy instead of the node's file.
    write_file(node / "requirements.txt", "pillow>=9\r\nopencv-python\r\n-e ./vendored\r\n");
    ASSERT_TRUE(install_node_requirements_file(m_config, node / "requirements.txt", recorder()));
    auto const filtered = filtered_requirements_path(m_root / "data", node / "requirements.txt");
    // The copy has plain line feeds in place of CRLF and no newline at the end.
    EXPECT_EQ(read_file(filtered), "opencv-python\n-e ./vendored");
    std::vector<std::string> expected {"install", "-r", filtered.string()};
    auto const index = index_arguments();
    expected.insert(expected.end(), index.begin(), index.end());
    ASSERT_EQ(pip_calls().size(), 1u);
    EXPECT_EQ(pip_calls()[0], nlohmann::json(expected));

    // Without managed lines the node's own file is installed.
    write_file(node / "requirements.txt", "opencv-python\n");
    ASSERT_TRUE(install_node_requirements_file(m_config, node / "requirements.txt", recorder()));
    // Index 2 is the file, after "install" and "-r".
    EXPECT_EQ(pip_calls().back()[2], (node / "requirements.txt").string());

    write_file(env_dir() / "pip-failure", "resolver gave up");
    auto failed = install_node_requirements_file(m_config, node / "requirements.txt", recorder());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "pip install -r failed for " + (node / "requirements.txt").string() + ": resolver gave up");
}

TEST_F(FakeEnvironment, ConstraintsFileIsRewrittenOnlyWhenItDiffers)
{
    std::vector<std::string> command;
    ASSERT_TRUE(append_runtime_pip_constraints(command, m_config));
    EXPECT_EQ(command, (std::vector<std::string> {"-c", constraints().string()}));
    auto const written = fs::last_write_time(constraints());
    // Set back by an hour, so a rewrite would show even where file times are coarse. The unchanged
    // time below proves that equal content is left alone.
    fs::last_write_time(constraints(), written - std::chrono::hours(1));
    ASSERT_TRUE(append_runtime_pip_constraints(command, m_config));
    EXPECT_EQ(fs::last_write_time(constraints()), written - std::chrono::hours(1));

    // One extra space is enough to count as a difference and bring the right content back.
    write_file(constraints(), constraints_content() + " ");
    ASSERT_TRUE(append_runtime_pip_constraints(command, m_config));
    EXPECT_EQ(read_file(constraints()), constraints_content());
}

// The first half varies which packages are listed as installed; the second asks whether a package
// bundled with the runtime will do.
TEST_F(FakeEnvironment, RembgPrerequisitesAndBundledPackages)
{
    auto const python = m_config.runtime.default_python_path();
    write_file(env_dir() / "installed.txt", "llvmlite numba\n");
    ASSERT_TRUE(ensure_rembg_macos_x64_wheel_deps(m_config, python, recorder()));
    // With both packages present no progress key is reported, although pip is still called twice.
    EXPECT_TRUE(m_keys.empty());
    EXPECT_EQ(pip_calls().size(), 2u);

    // numba is now missing and is installed at its pinned version, while llvmlite gets no key.
    write_file(env_dir() / "installed.txt", "llvmlite\n");
    ASSERT_TRUE(ensure_rembg_macos_x64_wheel_deps(m_config, python, recorder()));
    EXPECT_EQ(m_keys, (Keys {"installingPythonIntelWheel:numba==0.58.1"}));
    auto const install = pip_calls().back();
    EXPECT_EQ(install[0], "install");
    // --only-binary stops pip from building numba from source: without a fitting wheel the install
    // fails instead of starting a compile.
    EXPECT_EQ(install[1], "--only-binary");
    EXPECT_EQ(install[2], "numba");
    EXPECT_EQ(install[3], "numba==0.58.1");

    auto const before = python_call_count();
    EXPECT_FALSE(runtime_bundled_python_satisfied(python, "pillow", "PIL"));
    // The unchanged count shows that pillow was turned down without starting python. The two
    // checks below depend on the module name: numpy is found, no_such_module is not.
    EXPECT_EQ(python_call_count(), before);
    EXPECT_TRUE(runtime_bundled_python_satisfied(python, "numpy", "numpy"));
    EXPECT_FALSE(runtime_bundled_python_satisfied(python, "torch", "no_such_module"));
}

// Without python there is no stack to repair, so the first call succeeds with false and reports
// nothing. A node install cannot go on in that state and returns an error. The requirements file
// does not exist either, yet the error names python, so python is checked first.
TEST(PythonDepsWithoutRuntime, MissingPythonIsNoStackToRepair)
{
    TempDir root;
    auto config = velmora::testing::runtime_test_config(root.path(), 1);
    Keys keys;
    auto stack = ensure_runtime_torch_numpy_stack(config, [&](std::string_view key) { keys.emplace_back(key); });
    ASSERT_TRUE(stack);
    EXPECT_FALSE(*stack);
    EXPECT_TRUE(keys.empty());
    auto install = install_node_requirements_file(config, root / "requirements.txt", silent_reporter);
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error().message, "managed runtime python not found: " + config.runtime.default_python_path().string());
}

} // namespace
} // namespace velmora::infra::runtime::python_deps
