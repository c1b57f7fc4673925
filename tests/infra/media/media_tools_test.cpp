#include "infra/media/media_tools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fmt/format.h>
#include <stop_token>

#include "support/media_fixtures.h"
#include "support/prompt_bound.h"
#include "support/temp_dir.h"

namespace velmora::infra::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::make_clip;
using velmora::testing::read_file;
using velmora::testing::Sound;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using velmora::testing::write_tool_script;
using Reason = ToolFailure::Reason;

std::string message_of(ToolFailure const& failure) { return failure.message; }

template <class T>
void expect_failure(ToolResult<T> const& result, Reason reason, std::string const& message)
{
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().reason, reason);
    EXPECT_EQ(result.error().message, message);
}

TEST(MediaToolsOperations, audio_probe_tells_sound_from_silence_and_fails_on_other_files)
{
    TempDir folder;
    write_file(folder / "notes.mp4", "not a video");
    auto const with_sound = probe_has_audio_stream(make_clip(folder / "sound.mp4", "1", Sound::Tone).string());
    ASSERT_TRUE(with_sound.has_value()) << message_of(with_sound.error());
    EXPECT_TRUE(*with_sound);
    auto const silent = probe_has_audio_stream(make_clip(folder / "silent.mp4", "1").string());
    ASSERT_TRUE(silent.has_value()) << message_of(silent.error());
    EXPECT_FALSE(*silent);

    auto const other = probe_has_audio_stream((folder / "notes.mp4").string());
    expect_failure(other, Reason::Failed, fmt::format(fmt::runtime(kToolExitCode), "ffprobe", 1));
}

TEST(MediaToolsOperations, one_frame_is_written_with_the_seek_before_or_after_the_input)
{
    TempDir root;
    // An image name is never read as a numbered sequence.
    auto const folder = root / "a%d";
    fs::create_directories(folder);
    auto const video = make_clip(folder / "clip.mp4", "1").string();
    struct Case {
        std::vector<std::string> before_input;
        std::vector<std::string> after_input;
    };
    Case const cases[] = {{{}, {"-ss", "0.500"}}, {{"-ss", "0.500"}, {}}, {{"-sseof", "-0.5"}, {}}, {{}, {"-vf", "reverse"}}};
    for (auto const& test_case : cases) {
        SCOPED_TRACE(fmt::format("{} | {}", fmt::join(test_case.before_input, " "), fmt::join(test_case.after_input, " ")));
        auto const image = folder / "frame.jpg";
        write_file(image, "left over");
        auto const extracted = run_ffmpeg_extract_one_frame(video, image.string(), test_case.before_input, test_case.after_input);
        ASSERT_TRUE(extracted.has_value()) << message_of(extracted.error());
        EXPECT_EQ(read_file(image).substr(0, 2), "\xFF\xD8");
    }
}

TEST(MediaToolsOperations, one_frame_past_the_end_fails_and_leaves_no_earlier_image)
{
    TempDir folder;
    auto const video = make_clip(folder / "clip.mp4", "1").string();
    auto const image = folder / "frame.jpg";
    write_file(image, "left over");
    auto const extracted = run_ffmpeg_extract_one_frame(video, image.string(), {}, {"-ss", "5.000"});
    expect_failure(extracted, Reason::Failed, fmt::format(fmt::runtime(kFrameNotWritten), image.string()));
    EXPECT_NE(fs::exists(image) ? read_file(image) : "", "left over");

    auto const not_media = run_ffmpeg_extract_one_frame((folder / "none.mp4").string(), image.string(), {}, {});
    expect_failure(not_media, Reason::Failed, fmt::format(fmt::runtime(kToolExitCode), "ffmpeg", 1));
}

TEST(MediaToolsOperations, mux_keeps_the_video_and_adds_the_sound_of_the_other_file)
{
    TempDir folder;
    auto const video = make_clip(folder / "silent.mp4", "1").string();
    auto const sound = make_clip(folder / "sound.mp4", "1", Sound::Tone).string();
    auto const output = (folder / "muxed.mp4").string();
    auto const muxed = run_ffmpeg_mux_audio(video, sound, output);
    ASSERT_TRUE(muxed.has_value()) << message_of(muxed.error());
    EXPECT_EQ(probe_has_audio_stream(output).value_or(false), true);

    // A sound source without sound still gives the video.
    auto const silent_output = (folder / "still-silent.mp4").string();
    ASSERT_TRUE(run_ffmpeg_mux_audio(video, video, silent_output).has_value());
    EXPECT_EQ(probe_has_audio_stream(silent_output).value_or(true), false);

    write_file(folder / "notes.mp4", "not a video");
    auto const broken = run_ffmpeg_mux_audio((folder / "notes.mp4").string(), sound, (folder / "broken.mp4").string());
    expect_failure(broken, Reason::Failed, fmt::format(fmt::runtime(kToolExitCode), "ffmpeg", 1));
}

TEST(MediaToolsRunner, a_tool_past_its_time_limit_is_killed_reaped_and_reported_as_ended_by_a_signal)
{
    TempDir folder;
    // A child of the tool keeps the output pipes open after the tool is gone.
    auto const tool = write_tool_script(folder / "ffprobe",
        fmt::format("sleep 600 &\necho $! > '{}'\necho $$ > '{}'\nwait", (folder / "child").string(), (folder / "pid").string()));
    auto const started = std::chrono::steady_clock::now();
    auto const run = run_media_tool(tool, {"-v", "error"}, 500ms);
    // Not held until the child lets the pipes go.
    EXPECT_LT(std::chrono::steady_clock::now() - started, velmora::testing::kPromptBound);
    ::kill(std::stoi(read_file(folder / "child")), SIGKILL);
    ASSERT_TRUE(run.has_value()) << message_of(run.error());
    EXPECT_EQ(run->exit_code, std::nullopt);
    EXPECT_EQ(run->shown_code(), -1);
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->timed_out_after, 500ms);
    EXPECT_EQ(run->failure_detail("ffprobe"), "timed out after 0.5 s");

    // Killed and collected: the process is gone, no zombie left.
    auto const pid = std::stoi(read_file(folder / "pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(MediaToolsRunner, reports_how_the_tool_ended_and_keeps_a_bounded_part_of_its_output)
{
    TempDir folder;
    // Fills the error pipe before writing any output: reading one pipe at a
    // time would leave the tool blocked.
    auto const chatty = write_tool_script(
        folder / "chatty", "head -c 1000000 /dev/zero | tr '\\0' e >&2\nhead -c 1000000 /dev/zero | tr '\\0' o\nexit 3");
    auto const run = run_media_tool(chatty, {}, 60s);
    ASSERT_TRUE(run.has_value()) << message_of(run.error());
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->standard_output, std::string(kCaptureLimit, 'o'));
    EXPECT_EQ(run->standard_error, std::string(kCaptureLimit, 'e'));

    struct Case {
        std::string body;
        std::optional<int> exit_code;
        std::string standard_output;
    };
    Case const cases[] = {{"echo \"$1 $2\"", 0, "-v error\n"}, {"kill -9 $$", std::nullopt, ""}};
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.body);
        auto const ended = run_media_tool(write_tool_script(folder / "tool", test_case.body), {"-v", "error"}, 60s);
        ASSERT_TRUE(ended.has_value()) << message_of(ended.error());
        EXPECT_EQ(ended->exit_code, test_case.exit_code);
        EXPECT_EQ(ended->succeeded(), test_case.exit_code == 0);
        EXPECT_EQ(ended->standard_output, test_case.standard_output);
        EXPECT_EQ(ended->timed_out_after, std::nullopt);
    }
}

TEST(MediaToolsRunner, a_run_ends_at_the_control_deadline_or_stop_before_its_own_limit)
{
    TempDir folder;
    auto const tool = write_tool_script(folder / "tool", "exec sleep 300");
    auto const past = run_media_tool(tool, {}, 300s, {.deadline = std::chrono::steady_clock::now()});
    ASSERT_TRUE(past.has_value()) << message_of(past.error());
    EXPECT_EQ(past->timed_out_after, 0ms);
    EXPECT_FALSE(past->stopped);

    std::stop_source stop;
    stop.request_stop();
    auto const stopped = run_media_tool(tool, {}, 300s, {.stop = stop.get_token()});
    ASSERT_TRUE(stopped.has_value()) << message_of(stopped.error());
    EXPECT_TRUE(stopped->stopped);
    EXPECT_EQ(stopped->timed_out_after, std::nullopt);
    EXPECT_EQ(stopped->failure_detail("ffmpeg"), "stopped: the application is shutting down");
    auto const frame = run_ffmpeg_extract_one_frame("clip.mp4", (folder / "frame.png").string(), {}, {}, {.stop = stop.get_token()});
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, "stopped: the application is shutting down");
}

TEST(MediaToolsRunner, output_reads_as_trimmed_text_and_a_failure_names_its_first_detail)
{
    struct Case {
        ToolExit exit;
        std::string detail;
    };
    Case const cases[] = {
        {{1, " 12.5 \n", "\n bad \xFF input \n", std::nullopt}, "bad \xEF\xBF\xBD input"},
        {{1, " only output ", " \n", std::nullopt}, "only output"},
        {{std::nullopt, "", "", std::nullopt}, "ffmpeg 退出码 -1"},
        {{std::nullopt, "", "late", 2500ms}, "timed out after 2.5 s"},
    };
    for (auto const& test_case : cases) {
        EXPECT_EQ(test_case.exit.failure_detail("ffmpeg"), test_case.detail);
    }
    EXPECT_EQ(cases[0].exit.output_text(), "12.5");
    EXPECT_EQ(cases[0].exit.error_text(), "bad \xEF\xBF\xBD input");
}

TEST(MediaToolsRunner, media_paths_reach_the_tools_as_absolute_file_urls)
{
    EXPECT_EQ(media_path_argument("-clip.mp4"), "file:" + (fs::current_path() / "-clip.mp4").string());
    EXPECT_EQ(media_path_argument("/videos/concat:a.mp4|b.mp4"), "file:/videos/concat:a.mp4|b.mp4");
}

TEST(MediaToolsRunner, a_tool_that_cannot_start_fails_with_the_system_text)
{
    TempDir folder;
    auto const run = run_media_tool(write_tool_script(folder / "ffmpeg", "exit 0", 0644), {}, 60s);
    expect_failure(run, Reason::CannotStart, "Permission denied");
    EXPECT_EQ(run.error().tool, folder / "ffmpeg");
}

TEST(MediaToolsRunner, callers_word_start_failures_and_failed_runs_only)
{
    struct Case {
        Reason reason;
        std::string expected;
    };
    Case const cases[] = {
        {Reason::NotFound, "detail"},
        {Reason::CannotStart, "无法运行 ffprobe: detail"},
        {Reason::Failed, "探测失败。"},
    };
    for (auto const& test_case : cases) {
        ToolFailure const failure {test_case.reason, "detail"};
        EXPECT_EQ(failure.worded("无法运行 ffprobe: {}", "探测失败。").message, test_case.expected);
    }
}

} // namespace
} // namespace velmora::infra::media
