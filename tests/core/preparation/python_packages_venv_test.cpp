/*
 * Runs the package installation end to end with a real virtual environment and its real pip. The
 * test builds two tiny wheels, serves them from a loopback index and points the configuration at
 * both the index and the new interpreter. It then checks the log, the single stop, that the
 * modules import, and that nothing is left to install.
 */
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/text.h"
#include "core/preparation/python_packages.h"
#include "core/preparation/python_probe.h"
#include "infra/child_process.h"
#include "support/file_server_fake.h"
#include "support/runtime_bundle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::core::preparation {
namespace {

namespace fs = std::filesystem;
using products::PythonPackageDependency;
using velmora::testing::write_file;
using Lines = std::vector<std::string>;

// Writes a pure-Python wheel of `name` (module: the name with "-" made "_")
// into ROOT/files and its PEP 503 page into ROOT/simple/<name>/.
constexpr auto kWheelScript = R"(import base64, hashlib, pathlib, sys, zipfile
root, name, version = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
module = name.replace("-", "_")
dist = f"{module}-{version}.dist-info"
files = {
    f"{module}/__init__.py": f"VERSION = {version!r}\n",
    f"{dist}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n",
    f"{dist}/WHEEL": "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
def digest(text):
    return base64.urlsafe_b64encode(hashlib.sha256(text.encode()).digest()).rstrip(b"=").decode()
record = "".join(f"{path},sha256={digest(text)},{len(text.encode())}\n" for path, text in files.items()) + f"{dist}/RECORD,,\n"
wheel = f"{module}-{version}-py3-none-any.whl"
(root / "files").mkdir(parents=True, exist_ok=True)
with zipfile.ZipFile(root / "files" / wheel, "w") as out:
    for path, text in {**files, f"{dist}/RECORD": record}.items():
        out.writestr(path, text)
page = root / "simple" / name
page.mkdir(parents=True, exist_ok=True)
(page / "index.html").write_text(f'<html><body><a href="../../files/{wheel}">{wheel}</a></body></html>\n')
)";

TEST(PythonPackagesInVenv, InstallsFromALoopbackIndex)
{
    velmora::testing::TempDir root;
    velmora::testing::ScopedEnv env;
    env.set("VITE_APP_I18N_ENABLED", "1");
    // The child pip takes these settings from the environment: no request for a newer pip, no
    // reuse of cached wheels, and no configuration file from the machine that could change the
    // index.
    env.set("PIP_DISABLE_PIP_VERSION_CHECK", "1");
    env.set("PIP_NO_CACHE_DIR", "1");
    env.set("PIP_CONFIG_FILE", "/dev/null");
    auto const venv = infra::child_process::run({VELMORA_PYTHON3, {"-m", "venv", (root / "env").string()}});
    ASSERT_TRUE(venv && venv->succeeded()) << (venv ? venv->standard_error : venv.error().message);
    auto const python = root / "env/bin/python";
    // The numerical stack check needs numpy 1 and torch; small stand-ins do.
    auto const site = infra::child_process::run({python, {"-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"}});
    ASSERT_TRUE(site && site->succeeded());
    // The folder's name depends on the Python version, so the interpreter is asked for it. Its
    // printed answer ends in a newline, which must go before the text can be used as a path.
    auto const packages = fs::path(std::string(core::trim_unicode(site->standard_output)));
    write_file(packages / "numpy/__init__.py", "__version__ = '1.26.4'\n");
    write_file(packages / "torch/__init__.py", "def tensor(values):\n    return list(values)\n");
    // Each pass adds one wheel and its index page under the same root. The script needs only the
    // standard library, so the outer interpreter can run it.
    for (auto const& [name, version] : std::vector<std::pair<std::string, std::string>> {{"tiny-a", "1.0"}, {"tiny-b", "2.0"}}) {
        auto made = infra::child_process::run({VELMORA_PYTHON3, {"-c", kWheelScript, (root / "index").string(), name, version}});
        ASSERT_TRUE(made && made->succeeded()) << (made ? made->standard_error : made.error().message);
    }
    // Serves the whole root and not just "simple", because each page links to its wheel through
    // "../../files/".
    velmora::testing::FileServerFake index(root / "index");

    auto config = velmora::testing::runtime_test_config(root.path(), 1);
    // Replaces the interpreter from the test configuration, so that pip installs into the new
    // environment.
    config.runtime.python_path = python.string();
    config.installer.pip_index_url = index.url("/simple/");
    // tiny-a leaves its module name to the dash rule and tiny-b states it, so both ways of naming
    // a module are covered.
    products::ProductPackageManifest package;
    package.dependencies.python_packages = {{"tiny-a", "pip", std::nullopt, "1.0"}, {"tiny-b", "pip", "tiny_b", "2.0"}};
    Lines log;
    int stops = 0;
    // Both callbacks write to local variables by reference; these are read only after the call has
    // returned.
    auto repaired = install_product_python_packages(
        config, package, [&](std::string_view line) { log.emplace_back(line); },
        [&]() -> AppResult<void> {
            ++stops;
            return {};
        });
    ASSERT_TRUE(repaired) << repaired.error().message;
    // The result is false although two packages were installed, so it must not be read as
    // "something was installed".
    EXPECT_FALSE(*repaired);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(log,
        (Lines {"shuttingDownComfyuiForPython", "installingPythonOrdered:tiny-a \u2192 tiny-b", "installingPythonPackage:tiny-a==1.0",
            "installingPythonPackage:tiny-b==2.0", "validatingTorchStack", "torchStackHealthy", "pythonPackagesInstalled:tiny-a, tiny-b",
            "validatingTorchStack", "torchStackHealthy"}));
    // Asks the environment's interpreter to import both modules, which pip's success alone would
    // not prove.
    EXPECT_EQ(python_import_status_map(python, package.dependencies.python_packages),
        (std::map<std::string, bool> {{"tiny-a", true}, {"tiny-b", true}}));
    // A second look finds nothing to do, so repeating the installation would leave these packages
    // alone.
    EXPECT_TRUE(python_packages_to_install(config, package).empty());
}

} // namespace
} // namespace velmora::core::preparation
