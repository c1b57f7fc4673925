/*
 * Runs read_text_locally as a whole against a temporary application root holding a configuration,
 * model files and a picture. A shell script posing as Python shows how the process is started,
 * stopped and its output read, while a real virtual environment with a stub OCR package runs the
 * embedded script itself. Most tests go through the fixture's run, which turns the outcome into
 * one string and checks the temporary folder afterwards. Configuration and interpreter must be in
 * place before that call, and the last test reaches the same reading through the served command.
 */
#include "core/ocr/local_reading.h"

#include <array>
#include <chrono>
#include <regex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "infra/background/job_group.h"
#include "support/orphans.h"
#include "support/process_runner.h"
#include "support/prompt_bound.h"
#include "support/scoped_env.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

namespace velmora::core::ocr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velmora::testing::names_in;
using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Serves both as the base of the virtual environment and as a plain interpreter for the script run
// by hand.
constexpr char kDebianPython[] = "/usr/bin/python3";

// Answers as the OCR package's 1.x documentation says: `result, elapse =
// engine(path)` with rows [box, text, score], (None, None) when nothing is
// found. setup.json beside it holds the rows and, optionally, the only
// constructor keywords it accepts; each call records what it saw.
constexpr char kStubPackage[] = R"PY(import json
import os
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(_HERE, "setup.json"), encoding="utf-8") as handle:
    _SETUP = json.load(handle)


class RapidOCR:
    def __init__(self, **kwargs):
        accepted = _SETUP.get("accepts")
        if accepted is not None and sorted(kwargs) != sorted(accepted):
            raise TypeError("unexpected keyword arguments: " + ", ".join(sorted(kwargs)))
        self.kwargs = kwargs

    def __call__(self, image_path):
        record = {
            "mode": os.stat(sys.argv[0]).st_mode & 0o777,
            "script": sys.argv[0],
            "arguments": sys.argv[1:],
            "image": image_path,
            "kwargs": self.kwargs,
        }
        with open(os.path.join(_HERE, "record.json"), "w", encoding="utf-8") as handle:
            json.dump(record, handle, ensure_ascii=False)
        rows = _SETUP.get("rows")
        if not rows:
            return None, None
        return rows, [0.01, 0.02, 0.03]
)PY";

// Tests use these by index: 0 is passed as the detection model, 1 as recognition and 2 as
// classification, and 3 is the character list. Reordering them breaks the expected constructor
// arguments.
constexpr std::array<char const*, 4> kModelFiles {
    "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ch_ppocr_mobile_v2.0_cls_infer.onnx", "ppocr_keys_v1.txt"};

// An application root with its configuration, a picture, the four model files
// (empty but for the keys) and its own temporary folder, which must hold
// nothing once a call is over.
class LocalOcr : public ::testing::Test {
protected:
    // TMPDIR is pointed into the root so that the script's folder is made where a test can list
    // it. PYTHONPATH is cleared so that the surrounding shell adds no modules.
    LocalOcr()
    {
        fs::create_directories(m_root / "tmp");
        m_env.set("TMPDIR", (m_root / "tmp").string());
        m_env.unset("PYTHONPATH");
        write_file(image(), "picture bytes");
        for (auto const* name : kModelFiles)
            write_file(model_dir() / name, "");
        // Replaces the empty file from the loop. Its two lines are the ["a","b"] dictionary
        // expected of the real script.
        write_file(model_dir() / "ppocr_keys_v1.txt", "a\nb\n");
    }

    std::string image() const { return (m_root / "pictures/label.png").string(); }
    // Has to agree with the runtime_root that `configure` writes, since the code under test
    // derives the model folder from that setting.
    fs::path model_dir() const { return m_root / "runtime/comfyui/models/ocr/ppocrv4"; }

    // A runtime environment over Debian's Python, as the real runtime is one:
    // its packages live in its own site folder, which isolation keeps.
    std::string runtime_python()
    {
        // Built on the first call and reused by later ones in the same test.
        auto const environment = m_root / "env";
        if (!fs::exists(environment)) {
            // Without pip nothing has to be fetched or unpacked; `install_stub` writes the package
            // straight into the site folder.
            auto const made = velmora::testing::run_process(
                {kDebianPython, "-m", "venv", "--without-pip", environment.string()}, {{"PATH", "/usr/bin:/bin"}}, m_root.path());
            EXPECT_EQ(made.exit_status, 0) << made.standard_error;
        }
        return (environment / "bin/python").string();
    }
    // The folder under lib carries the Python version in its name, so the first entry is taken
    // instead of a fixed name. `runtime_python` must have run before: the iterator throws when
    // env/lib does not exist.
    fs::path stub_dir() const
    {
        for (auto const& version : fs::directory_iterator(m_root / "env/lib"))
            return version.path() / "site-packages/rapidocr_onnxruntime";
        return {};
    }

    // Without `python` the key is left out altogether, and the interpreter is then looked up from
    // runtime_root and env_name. Each call replaces the whole configuration, so a test can switch
    // interpreters between runs.
    void configure(std::optional<std::string> const& python)
    {
        json runtime {{"runtime_root", (m_root / "runtime").string()}, {"env_name", "ocr-env"}};
        if (python)
            runtime["python_path"] = *python;
        write_file(m_root / ".local/app_config.json", json {{"runtime", runtime}}.dump());
    }

    // A fake interpreter: a shell script with `body`.
    std::string fake_python(std::string const& body, fs::path const& path = {})
    {
        // Without a path each script lands in the same place, so a new body replaces the one
        // before.
        auto const at = path.empty() ? m_root / "bin/python" : path;
        write_file(at, "#!/bin/sh\n" + body + "\n");
        // Adds the execute permission, without which the script could not be started.
        fs::permissions(at, fs::perms::owner_all);
        return at.string();
    }

    // Into the environment of `runtime_python`.
    void install_stub(json const& setup)
    {
        write_file(stub_dir() / "__init__.py", kStubPackage);
        write_file(stub_dir() / "setup.json", setup.dump());
    }
    // Shows the latest engine call only, as the stub overwrites the record each time. There is
    // none until the script has got as far as calling the engine.
    json stub_record() const { return json::parse(read_file(stub_dir() / "record.json")); }

    // Gives the result's JSON on success and "error: " with the message otherwise, so a single
    // comparison covers both outcomes.
    std::string run(std::string const& image_path, std::chrono::milliseconds limit = kLocalOcrTimeLimit)
    {
        auto const answer = read_text_locally(m_root / ".local/app.db", image_path, limit);
        // json.py is let through because one test plants it here itself; any other name is
        // something the run left behind.
        for (auto const& name : names_in(m_root / "tmp"))
            EXPECT_EQ(name, "json.py") << "left in the temporary folder";
        return answer ? answer->to_json().dump() : "error: " + answer.error().message;
    }

    // Declared before m_env and so destroyed after it: the folder is still there while TMPDIR may
    // point into it.
    TempDir m_root;
    ScopedEnv m_env;
};

TEST_F(LocalOcr, checks_path_configuration_interpreter_and_detection_model_in_order)
{
    // The fake's answer proves that a run got past all the checks. Each step below repairs or
    // breaks one precondition, so the message shows which check was reached.
    auto const python = fake_python(R"(echo '{"texts":["read"]}')");
    configure(python);
    EXPECT_EQ(run(" \t "), "error: 图片路径不能为空。");
    EXPECT_EQ(run((m_root / "none.png").string()), "error: 源图片不存在或不可读取。");
    EXPECT_EQ(run((m_root / "pictures").string()), "error: 源图片不存在或不可读取。");

    configure((m_root / "nowhere/python").string());
    EXPECT_EQ(run(image()), fmt::format("error: 未找到运行时 Python：{}。请确认本地运行时已安装。", (m_root / "nowhere/python").string()));
    // Without python_path: the runtime's own environment.
    configure(std::nullopt);
    // The fallback path is runtime_root, then envs, env_name and bin/python.
    auto const managed = m_root / "runtime/envs/ocr-env/bin/python";
    EXPECT_EQ(run(image()), fmt::format("error: 未找到运行时 Python：{}。请确认本地运行时已安装。", managed.string()));
    fake_python(R"(echo '{"texts":["managed"]}')", managed);
    EXPECT_EQ(run(image()), R"({"texts":["managed"]})");

    configure(python);
    EXPECT_EQ(run(" " + image() + "\n"), R"({"texts":["read"]})");
    // Of the models only the detection file is looked for before the interpreter starts, and the
    // message names the folder. Another missing file is reported by the script.
    fs::remove(model_dir() / kOcrDetectionModel);
    EXPECT_EQ(run(image()),
        fmt::format("error: 未找到 PP-OCRv4 模型目录（{}）。请先在首页完成「图片翻译」相关本地环境准备。", model_dir().string()));
    write_file(model_dir() / kOcrDetectionModel, "");

    // The file still exists, so the search for the interpreter succeeds and only starting it
    // fails.
    fs::permissions(python, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run(image()), "error: 执行 OCR 失败：Permission denied");
    fs::permissions(python, fs::perms::owner_all);
    {
        ScopedEnv missing_tmp;
        // No folder can be made inside one that does not exist, so the run fails before any
        // interpreter starts.
        missing_tmp.set("TMPDIR", (m_root / "tmp/gone").string());
        EXPECT_TRUE(run(image()).starts_with("error: 写入 OCR 脚本失败：")) << run(image());
    }

    // The configuration is read on every call.
    write_file(m_root / ".local/app_config.json", "{broken");
    EXPECT_TRUE(run(image()).starts_with("error: failed to parse app config: ")) << run(image());
}

TEST_F(LocalOcr, runs_the_script_isolated_in_utf8_mode_from_a_private_folder_then_removes_it)
{
    auto const record = m_root / "record.txt";
    // The fourth argument is the script, after -I, -X and utf8. The fake copies it while it still
    // exists, then writes one line per argument, the folder's mode, the two encoding variables,
    // the working folder and whatever stands on standard input.
    configure(fake_python(fmt::format(R"SH(cp "$4" '{0}.py'
printf '%s\n' "$@" "$(stat -c %a "$(dirname "$4")")" "[$PYTHONUTF8$PYTHONIOENCODING]" "$(pwd)" > '{0}'
cat >> '{0}'
echo '{{"texts":[]}}')SH",
        record.string())));
    // U+3000, the ideographic space, is trimmed like the ordinary ones.
    EXPECT_EQ(run("  " + image() + "\u3000"), R"({"texts":[]})");

    auto const recorded = read_file(record);
    auto const lines = core::split_lines(recorded);
    // Six arguments, the mode, the variables and the working folder make nine; text on standard
    // input would add to them.
    ASSERT_EQ(lines.size(), 9u) << recorded;
    EXPECT_EQ(lines[0], "-I");
    EXPECT_EQ(lines[1], "-X");
    EXPECT_EQ(lines[2], "utf8");
    auto const script = fs::path(std::string(lines[3]));
    EXPECT_EQ(script.filename(), kOcrScriptName);
    // Two levels up, because the script lies in a folder of its own inside the temporary one.
    EXPECT_EQ(script.parent_path().parent_path(), m_root / "tmp");
    EXPECT_TRUE(std::regex_match(script.parent_path().filename().string(), std::regex("velmora_ppocr_[A-Za-z0-9]{6}"))) << script;
    EXPECT_EQ(lines[4], image());
    EXPECT_EQ(lines[5], model_dir().string());
    EXPECT_EQ(lines[6], "700") << "the script's folder is the run's alone";
    EXPECT_EQ(lines[7], "[]") << "UTF-8 comes from the interpreter's option";
    EXPECT_EQ(lines[8], fs::current_path().string());
    EXPECT_EQ(read_file(record.string() + ".py"), scan_script());
}

TEST_F(LocalOcr, a_module_planted_where_the_script_used_to_be_or_named_by_the_environment_never_runs)
{
    // `json` is the script's first import: any folder ahead of the standard
    // library on the search path would hand it this one.
    auto const marker = m_root / "planted-module-ran";
    // Dumping the path as JSON yields a quoted literal that Python reads too. Importing the module
    // leaves the marker and ends the process with status 9, so it cannot run unnoticed.
    auto const planted = fmt::format("open({}, 'w').close()\nraise SystemExit(9)\n", json(marker.string()).dump());
    for (auto const& folder : {m_root / "tmp", m_root / "elsewhere"})
        write_file(folder / "json.py", planted);
    // Python's -I option ignores the PYTHON variables and keeps the script's own folder off the
    // search path, which is what defeats both plants.
    m_env.set("PYTHONPATH", (m_root / "elsewhere").string());
    m_env.set("PYTHONSTARTUP", (m_root / "elsewhere/json.py").string());
    configure(runtime_python());
    // Null rows make the stub return (None, None), the engine's answer for a picture without text.
    install_stub({{"rows", nullptr}});
    EXPECT_EQ(run(image()), R"({"texts":[]})");
    EXPECT_FALSE(fs::exists(marker));
    // Only the run's own folder is removed; what else lies in the temporary folder stays.
    EXPECT_EQ(names_in(m_root / "tmp"), std::vector<std::string> {"json.py"});
}

// In a finished run a non-empty "error" wins even at status 0, and "items" win over "texts". Item
// quads follow the rule of the cloud reply: x loses its point [3] from the first four and repeats
// [7,8], y is cut after four points, and z without a quad gets zeros.
TEST_F(LocalOcr, turns_every_way_the_script_can_end_into_the_result_or_one_error)
{
    struct Case {
        std::string body;
        std::string answer;
    };
    // An empty "error" counts as none. Raw text is trimmed, standard error goes before standard
    // output, and a byte that is not UTF-8 becomes U+FFFD. With no text at all, or after a signal,
    // the general message remains. The column 21 below is the brace closing the item: ten
    // characters open the list and the item has eleven.
    Case const cases[] = {
        // Failed runs: a reported error on stdout, then on stderr, then the raw text.
        {R"(echo '{"error":"boom out"}'; echo '{"error":"boom err"}' >&2; exit 1)", "error: boom out"},
        {R"(echo 'partial'; echo '{"error":"boom err"}' >&2; exit 1)", "error: boom err"},
        {R"(echo '{"error":""}'; printf 'Traceback (most recent call last):\n  File "x"\nValueError: bad\n\n' >&2; exit 1)",
            "error: 文字识别失败：Traceback (most recent call last):\n  File \"x\"\nValueError: bad"},
        {R"(echo '  only output  '; exit 1)", "error: 文字识别失败：only output"},
        {R"(printf 'bad \377 byte' >&2; exit 1)", "error: 文字识别失败：bad \uFFFD byte"},
        {"exit 3", "error: 文字识别失败（进程异常退出）。"},
        {"kill -9 $$", "error: 文字识别失败（进程异常退出）。"},
        // Finished runs: one JSON document or nothing.
        {R"(echo 'loading models'; echo '{"texts":["a"]}')", "error: 解析 OCR 输出失败：expected value at line 1 column 1"},
        {R"(echo '{"items":[{"quad":[]}]}')", "error: 解析 OCR 输出失败：missing field `text` at line 1 column 21"},
        {R"(echo '{"error":"e0","texts":["a"]}')", "error: e0"},
        {R"(echo '{"texts":["a","b"]}')", R"({"texts":["a","b"]})"},
        {R"(echo '{"error":"","texts":["unused"],"items":[{"text":"x","quad":[[1,2],[3],[5,6],[7,8],[9,10]]},{"text":"y","quad":[[1,2],[3,4],[5,6],[7,8],[9,10]]},{"text":"z"}]}')",
            R"({"texts":["x","y","z"],"regions":[{"quad":[[1.0,2.0],[5.0,6.0],[7.0,8.0],[7.0,8.0]]},{"quad":[[1.0,2.0],[3.0,4.0],[5.0,6.0],[7.0,8.0]]},{"quad":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]]}]})"},
    };
    for (auto const& [body, answer] : cases) {
        configure(fake_python(body));
        EXPECT_EQ(run(image()), answer) << body;
    }
}

TEST_F(LocalOcr, a_script_past_its_time_limit_is_killed)
{
    // exec turns the shell into the sleeper, so the process that is killed is the one that waits
    // and no child outlives it.
    configure(fake_python("exec sleep 600"));
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(image(), std::chrono::seconds(1)), "error: 文字识别失败：timed out after 1 s");
    // Far below the 600 s of sleep, so the call cannot have waited for the script to end by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, velmora::testing::kPromptBound);
    // The real limit is checked as a constant, since the run above uses 1 s in its place.
    EXPECT_EQ(kLocalOcrTimeLimit, std::chrono::seconds(300));
}

TEST_F(LocalOcr, a_script_running_at_the_application_stop_is_killed_and_its_folder_removed)
{
    auto const pid_file = m_root / "script.pid";
    // The number is written to another name and then moved, so the reader never finds half of it.
    // exec keeps the process id, which makes the recorded one that of the sleeper.
    configure(fake_python(fmt::format(R"(echo $$ > '{0}.part' && mv '{0}.part' '{0}' && exec sleep 300)", pid_file.string())));
    std::stop_source stop;
    std::jthread requester([&] {
        // Waiting for the id makes sure the stop meets a running script and not one still to be
        // started.
        if (velmora::testing::wait_for_pid_file(pid_file) > 0)
            stop.request_stop();
    });
    // Called directly because `run` takes no stop token.
    auto const answer = read_text_locally(m_root / ".local/app.db", image(), kLocalOcrTimeLimit, stop.get_token());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, infra::background::kStoppedAtExit);
    EXPECT_EQ(names_in(m_root / "tmp"), std::vector<std::string> {});
    EXPECT_TRUE(velmora::testing::wait_until_gone(velmora::testing::wait_for_pid_file(pid_file)));
}

TEST_F(LocalOcr, real_script_sorts_rows_by_mean_y_then_least_x_and_fixes_their_quads)
{
    configure(runtime_python());
    // "right" has mean y 100 and precedes "left" with 100.4 although it lies further right; equal
    // rows keep their order. Coordinates are rounded to two decimals, 10.556 to 10.56. One point
    // is repeated four times, two points p and q become p, q, q, p, three repeat the last, and a
    // fifth is cut off. The blank, null and incomplete rows vanish, leaving nine of twelve.
    install_stub({{"rows", json::parse(R"([
        [[[10, 100.4], [50, 100.4], [50, 100.4], [10, 100.4]], "left", 0.9],
        [[[200, 100], [250, 100], [250, 100], [200, 100]], "  right  ", 0.9],
        [[[1.234, 5.678], [2, 3], [4, 5]], "three", 0.9],
        [[[0, 200], [10.556, 210]], "two", 0.9],
        [[[7, 300]], "one", 0.9],
        [[], "none", 0.9],
        [[[1, 400], [2, 400], [3, 400], [4, 400], [5, 999]], "five", 0.9],
        [[[300, 50]], "tie first", 0.9],
        [[[300, 50]], "tie second", 0.9],
        [[[0, 0]], "   ", 0.9],
        [[[0, 0]], null, 0.9],
        [[[0, 0]]]
    ])")}});
    auto const answer = run(" " + image() + " ");
    // An error message is no JSON, so "null" is parsed in its place: the comparison then fails and
    // prints the answer instead of throwing.
    EXPECT_EQ(json::parse(answer.starts_with("error") ? "null" : answer), json::parse(R"({
        "texts": ["none", "three", "tie first", "tie second", "right", "left", "two", "one", "five"],
        "regions": [
            {"quad": [[0, 0], [0, 0], [0, 0], [0, 0]]},
            {"quad": [[1.23, 5.68], [2, 3], [4, 5], [4, 5]]},
            {"quad": [[300, 50], [300, 50], [300, 50], [300, 50]]},
            {"quad": [[300, 50], [300, 50], [300, 50], [300, 50]]},
            {"quad": [[200, 100], [250, 100], [250, 100], [200, 100]]},
            {"quad": [[10, 100.4], [50, 100.4], [50, 100.4], [10, 100.4]]},
            {"quad": [[0, 200], [10.56, 210], [10.56, 210], [0, 200]]},
            {"quad": [[7, 300], [7, 300], [7, 300], [7, 300]]},
            {"quad": [[1, 400], [2, 400], [3, 400], [4, 400]]}
        ]})"))
        << answer;

    auto const record = stub_record();
    // Octal 0600, the same nine permission bits the stub masks out: only the owner may read or
    // write the script.
    EXPECT_EQ(record["mode"], 0600);
    EXPECT_EQ(fs::path(record["script"].get<std::string>()).parent_path().parent_path(), m_root / "tmp");
    EXPECT_EQ(record["arguments"], json::array({image(), model_dir().string()}));
    EXPECT_EQ(record["image"], image());
    EXPECT_EQ(record["kwargs"],
        json::parse(fmt::format(
            R"({{"det_model_path":"{0}/{1}","rec_model_path":"{0}/{2}","cls_model_path":"{0}/{3}","character_dict":["a","b"]}})",
            model_dir().string(), kModelFiles[0], kModelFiles[1], kModelFiles[2])));
}

TEST_F(LocalOcr, real_script_decodes_the_keys_and_tries_the_constructor_forms_in_order)
{
    configure(runtime_python());
    auto const keys_path = (model_dir() / "ppocr_keys_v1.txt").string();
    std::vector<std::string> const models {"cls_model_path", "det_model_path", "rec_model_path"};
    // The stub compares sorted names, so it does not matter that the extra keyword comes last.
    auto with = [&models](std::string const& keyword) {
        auto all = models;
        all.push_back(keyword);
        return all;
    };
    struct Case {
        std::string keys;
        json accepts;
        std::string answer;
        json argument; // the one besides the model paths, or null
    };
    // The first three rows accept any keyword and show the decoding: a byte order mark, blank
    // lines and carriage returns go, GBK text is recognised, and a byte valid in neither encoding
    // becomes U+FFFD. The next rows accept one form each, so the script must move on from
    // character_dict through the two path keywords to the models alone. The last accepts none of
    // them.
    Case const cases[] = {
        {"\xEF\xBB\xBF一\n\n二\r\n三\n", nullptr, R"({"texts":[]})", {{"character_dict", {"一", "二", "三"}}}},
        {"\xD6\xD0\xCE\xC4\n\xD7\xD6", nullptr, R"({"texts":[]})", {{"character_dict", {"中文", "字"}}}},
        {"ok\n\xFF", nullptr, R"({"texts":[]})", {{"character_dict", {"ok", "\uFFFD"}}}},
        {"a\n", with("rec_keys_path"), R"({"texts":[]})", {{"rec_keys_path", keys_path}}},
        {"a\n", with("character_dict_path"), R"({"texts":[]})", {{"character_dict_path", keys_path}}},
        {"a\n", models, R"({"texts":[]})", json::object()},
        {"a\n", json::array({"none"}), "error: failed to initialize RapidOCR", nullptr},
    };
    for (auto const& [keys, accepts, answer, argument] : cases) {
        write_file(model_dir() / "ppocr_keys_v1.txt", keys);
        // Otherwise a run that never reached the engine would be judged by the record of the row
        // before.
        fs::remove(stub_dir() / "record.json");
        install_stub({{"accepts", accepts}, {"rows", nullptr}});
        EXPECT_EQ(run(image()), answer) << accepts;
        // Null marks the row without an engine and so without a record; an empty object expects
        // one holding the model paths only.
        if (argument.is_null())
            continue;
        auto kwargs = stub_record()["kwargs"];
        for (auto const& name : models)
            kwargs.erase(name);
        EXPECT_EQ(kwargs, argument) << accepts;
    }
}

TEST_F(LocalOcr, real_script_reports_a_missing_model_or_package_and_runs_alone_as_documented)
{
    configure(runtime_python());
    // The models are all in place here, so only the package is missing.
    EXPECT_EQ(run(image()), "error: rapidocr_onnxruntime not importable: No module named 'rapidocr_onnxruntime'");
    install_stub({{"rows", nullptr}});
    // This is the recognition model, which is not checked before the start, so the message comes
    // from the script.
    fs::remove(model_dir() / kModelFiles[1]);
    EXPECT_EQ(run(image()), "error: missing model file: " + (model_dir() / kModelFiles[1]).string());

    auto const script = m_root / "scan.py";
    write_file(script, std::string(scan_script()));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    // Wrong usage ends with status 2, other failures with 1. The script runs here outside the
    // environment holding the stub, and the missing model must still be what it reports.
    Case const cases[] = {
        {{image()}, 2, R"({"error": "usage: ppocr_scan.py <image_path> <model_dir>"})"},
        {{image() + ".gone", model_dir().string()}, 1, R"({"error": "image not found: )" + image() + R"(.gone"})"},
        {{image(), model_dir().string()}, 1, R"({"error": "missing model file: )" + (model_dir() / kModelFiles[1]).string() + R"("})"},
    };
    for (auto const& [arguments, status, output] : cases) {
        std::vector<std::string> argv {kDebianPython, script.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Run without the application's options and environment, as someone would from a shell.
        auto const ran = velmora::testing::run_process(argv, {{"PATH", "/usr/bin:/bin"}}, m_root.path());
        EXPECT_EQ(ran.exit_status, status) << output;
        EXPECT_EQ(ran.standard_output, output + "\n");
    }
}

TEST_F(LocalOcr, served_command_answers_the_result_or_the_reason)
{
    velmora::testing::ServedApp app;
    auto const item = R"({"text":"标签","quad":[[1,2],[3,4],[5,6],[7,8]]})";
    auto const python = fake_python(fmt::format(R"(echo '{{"items":[{}]}}')", item));
    // The served application has its own root and reads its configuration there; the models,
    // picture and interpreter still come from the fixture.
    write_file(app.root() / ".local/app_config.json",
        json {{"runtime", {{"runtime_root", (m_root / "runtime").string()}, {"python_path", python}}}}.dump());

    auto const read = app.call("run_workspace_ppocr", json {{"payload", {{"imagePath", image()}}}}.dump());
    EXPECT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.body, R"({"texts":["标签"],"regions":[{"quad":[[1.0,2.0],[3.0,4.0],[5.0,6.0],[7.0,8.0]]}]})");
    // Here the payload is a list instead of an object, and its one element fills the image path.
    // The refusal's body is the bare message as a JSON string.
    auto const refused = app.call("run_workspace_ppocr", json {{"payload", json::array({"  "})}}.dump());
    EXPECT_EQ(refused.body, json("图片路径不能为空。").dump()) << refused.status;
}

} // namespace
} // namespace velmora::core::ocr
