#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/workspace_library_dirs.h"
#include "support/cloud_fake.h"
#include "support/media_fixtures.h"
#include "support/orphans.h"
#include "support/runtime_bundle.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace dirs = velmora::core::workspace_library_dirs;
using namespace std::chrono_literals;
using nlohmann::json;
using velmora::testing::names_in;
using velmora::testing::ServedApp;
using velmora::testing::write_file;

// Stand in for ffmpeg and the runtime's Python in the jobs: each writes its
// process id to the markers folder and then works for five minutes, longer
// than any test waits. ffmpeg's version probe goes to the real one; the
// runtime's other uses of its Python fail at once.
constexpr char kLongWork[] = R"(marker="$JOB_MARKERS/${0##*/}-$$"
echo $$ > "$marker.part" && mv "$marker.part" "$marker.pid"
exec sleep 300)";
constexpr char kFfmpegCase[] = R"(case " $* " in *" -version "*) exec /usr/bin/ffmpeg "$@";; esac
)";
constexpr char kPythonCase[] = R"(case " $* " in *ppocr_scan.py*) ;; *) exit 1;; esac
)";

enum class Job { Split, Strip, LocalOcr, CloudOcr };

std::string_view name_of(Job job)
{
    switch (job) {
    case Job::Split: return "split";
    case Job::Strip: return "strip";
    case Job::LocalOcr: return "local_ocr";
    case Job::CloudOcr: return "cloud_ocr";
    }
    return "";
}

// The tools a job runs at once: the strip's clip ends on a multiple of half a
// second, so the run of its last frame's first fallback starts with the pass.
std::size_t tools_of(Job job) { return job == Job::Strip ? 2 : 1; }

// The tools' process ids once `count` of them have started.
std::vector<pid_t> started_tools(fs::path const& markers, std::size_t count)
{
    std::vector<pid_t> pids;
    velmora::testing::wait_until(
        [&] {
            pids.clear();
            for (auto const& name : names_in(markers)) {
                if (name.ends_with(".pid"))
                    pids.push_back(velmora::testing::wait_for_pid_file(markers / name));
            }
            return pids.size() >= count;
        },
        60s);
    return pids;
}

// The working files the jobs leave where they write.
std::vector<std::string> working_files_in(fs::path const& product, fs::path const& temporary)
{
    std::vector<std::string> found;
    for (auto const& name : names_in(product))
        if (name.ends_with(".part.mp4"))
            found.push_back(name);
    if (fs::exists(product / ".tmp"))
        for (auto const& name : names_in(product / ".tmp"))
            found.push_back(".tmp/" + name);
    for (auto const& name : names_in(temporary))
        found.push_back(name);
    return found;
}

// A served application whose media tools and runtime Python are the long
// stand-in, with a workspace product folder holding a video of each length a
// job needs and a picture.
class JobsAtExit : public ::testing::Test {
protected:
    JobsAtExit()
    {
        velmora::testing::write_tool_script(m_home / "bin/ffmpeg", std::string(kFfmpegCase) + kLongWork);
        velmora::testing::write_tool_script(m_home / "bin/python", std::string(kPythonCase) + kLongWork);
        for (auto const* folder : {"markers", "tmp"})
            fs::create_directories(m_home / folder);
        fs::create_directories(product());
        velmora::testing::make_clip(product() / "long.mp4", "20");
        velmora::testing::make_clip(product() / "short.mp4", "4");
        write_file(product() / "label.png", "picture bytes");
        for (auto const* model :
            {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ch_ppocr_mobile_v2.0_cls_infer.onnx", "ppocr_keys_v1.txt"})
            write_file(m_home / "runtime/comfyui/models/ocr/ppocrv4" / model, "");
        write_file(m_home / "xdg/com.velmora.ai/.local/app_config.json",
            json {{"runtime", {{"runtime_root", (m_home / "runtime").string()}, {"python_path", (m_home / "bin/python").string()}}}}
                .dump());
    }

    fs::path workspace() const { return m_home / "workspace"; }
    fs::path product() const { return workspace() / dirs::library_folder_name(dirs::LibraryKind::Products, "zh-CN") / "Mug_1"; }
    fs::path markers() const { return m_home / "markers"; }
    fs::path temporary() const { return m_home / "tmp"; }
    std::vector<std::string> leftovers() const { return working_files_in(product(), temporary()); }

    std::unique_ptr<ServedApp> start()
    {
        auto app = std::make_unique<ServedApp>(std::map<std::string, std::string> {{"HOME", m_home.path().string()},
            {"XDG_DATA_HOME", (m_home / "xdg").string()}, {"PATH", (m_home / "bin").string() + ":/usr/bin:/bin"},
            {"JOB_MARKERS", markers().string()}, {"TMPDIR", temporary().string()}, {"CLOUD_API_BASE_URL", m_cloud.api_base_url()}});
        auto const set = app->call("set_workspace_directory", json {{"path", workspace()}}.dump());
        EXPECT_EQ(set.status, 200) << set.body;
        return app;
    }

    // Calls the job's command on a thread of its own; it answers once the
    // job ends or the app goes.
    void begin(ServedApp const& app, Job job)
    {
        json payload;
        std::string command;
        switch (job) {
        case Job::Split:
            command = "split_video_into_15s_segments";
            payload = {{"sourcePath", product() / "long.mp4"}, {"outputDir", product()}};
            break;
        case Job::Strip:
            command = "build_video_frame_strip_png";
            payload = {{"sourceVideoPath", product() / "short.mp4"}, {"outputDirRaw", product()}};
            break;
        case Job::LocalOcr:
            command = "run_workspace_ppocr";
            payload = {{"imagePath", product() / "label.png"}};
            break;
        case Job::CloudOcr:
            command = "run_workspace_ppocr_cloud";
            m_cloud.script({{"path", "/api/ocr/workspace"}, {"delayMs", 600'000}});
            payload = {{"imagePath", product() / "label.png"}, {"accessToken", m_cloud.issue_access_token()}};
            break;
        }
        m_calls.emplace_back([&app, command, body = json {{"payload", payload}}.dump()] { app.call(command, body); });
    }

    // The calls answer (or fail) once their app is gone.
    void finish_calls()
    {
        for (auto& call : m_calls)
            call.join();
        m_calls.clear();
    }

    velmora::testing::OrphanCatcher m_catcher;
    velmora::testing::CloudFake m_cloud;
    velmora::testing::TempDir m_home;
    std::vector<std::thread> m_calls;
};

TEST_F(JobsAtExit, sigterm_during_a_job_kills_its_tool_and_the_app_exits_after_the_job_cleaned_up)
{
    for (auto const job : {Job::Split, Job::Strip, Job::LocalOcr, Job::CloudOcr}) {
        SCOPED_TRACE(name_of(job));
        auto app = start();
        begin(*app, job);
        std::vector<pid_t> tools;
        if (job == Job::CloudOcr)
            ASSERT_TRUE(velmora::testing::wait_until([&] { return !m_cloud.requests().empty(); }, 60s));
        else
            ASSERT_EQ((tools = started_tools(markers(), tools_of(job))).size(), tools_of(job));

        auto const signalled = std::chrono::steady_clock::now();
        // Killed after 30 s, which reads as 137.
        EXPECT_EQ(app->stop(), 0);
        auto const exit_took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
        RecordProperty(fmt::format("{}_sigterm_to_exit_ms", name_of(job)), static_cast<int>(exit_took.count()));
        std::printf("%s: SIGTERM to exit %lld ms\n", std::string(name_of(job)).c_str(), static_cast<long long>(exit_took.count()));
        for (auto const tool : tools)
            EXPECT_TRUE(velmora::testing::wait_until_gone(tool)) << tool;
        EXPECT_EQ(leftovers(), std::vector<std::string> {});
        finish_calls();
        for (auto const& marker : names_in(markers()))
            fs::remove(markers() / marker);
    }
}

TEST_F(JobsAtExit, after_a_kill_no_tool_runs_on_and_the_next_start_removes_what_the_jobs_left)
{
    auto app = start();
    for (auto const job : {Job::Split, Job::Strip, Job::LocalOcr})
        begin(*app, job);
    auto const tools = started_tools(markers(), tools_of(Job::Split) + tools_of(Job::Strip) + tools_of(Job::LocalOcr));
    ASSERT_EQ(tools.size(), 4u);
    auto const before_kill = leftovers();

    ::kill(app->pid(), SIGKILL);
    EXPECT_EQ(app->stop(), 128 + SIGKILL);
    finish_calls();
    for (auto const tool : tools)
        EXPECT_EQ(velmora::testing::ending_signal(tool), SIGKILL) << "a tool outlived the app: " << tool;
    // A part, a frame folder and a recognition folder.
    EXPECT_EQ(before_kill.size(), 3u) << fmt::format("{}", fmt::join(before_kill, ", "));
    EXPECT_EQ(leftovers(), before_kill);

    auto const next = start();
    EXPECT_EQ(leftovers(), std::vector<std::string> {});
    EXPECT_EQ(next->stop(), 0);
}

} // namespace
