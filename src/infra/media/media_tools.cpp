#include "infra/media/media_tools.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "infra/child_process.h"
#include "infra/media/ffmpeg.h"

namespace velmora::infra::media {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_descriptor = std::exchange(other.m_descriptor, -1);
        }
        return *this;
    }

    int get() const { return m_descriptor; }
    void reset()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor = -1;
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

ToolFailure failure(ToolFailure::Reason reason, std::string message) { return ToolFailure {reason, std::move(message)}; }

ToolFailure system_failure(int error_number)
{
    return failure(ToolFailure::Reason::CannotStart, std::error_code(error_number, std::generic_category()).message());
}

std::expected<void, ToolFailure> open_pipe(Pipe& pipe)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(system_failure(errno));
    pipe.read_end = Descriptor(ends[0]);
    pipe.write_end = Descriptor(ends[1]);
    return {};
}

int milliseconds_until(Clock::time_point deadline)
{
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads both pipes until each is closed, keeping kCaptureLimit bytes of each.
// False when the deadline came first.
bool read_until_closed(std::array<int, 2> const& descriptors, std::array<std::string*, 2> const& sinks, Clock::time_point deadline)
{
    std::array<pollfd, 2> polls {pollfd {descriptors[0], POLLIN, 0}, pollfd {descriptors[1], POLLIN, 0}};
    std::array<char, 16384> buffer {};
    int open_count = 2;
    while (open_count > 0) {
        int const ready = ::poll(polls.data(), polls.size(), milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        for (std::size_t index = 0; index < polls.size(); ++index) {
            if (polls[index].fd < 0 || polls[index].revents == 0)
                continue;
            auto const count = ::read(polls[index].fd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                polls[index].fd = -1;
                --open_count;
                continue;
            }
            auto& sink = *sinks[index];
            auto const kept = std::min(static_cast<std::size_t>(count), kCaptureLimit - sink.size());
            sink.append(buffer.data(), kept);
        }
    }
    return true;
}

bool exits_before(child_process::Child& child, Clock::time_point deadline)
{
    while (!child.try_wait()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string seconds_text(std::chrono::milliseconds duration)
{
    return fmt::format("{:g}", std::chrono::duration<double>(duration).count());
}

ToolResult<fs::path> look_up(std::string_view name)
{
    auto found = ffmpeg::resolve_tool_path(name);
    if (!found)
        return std::unexpected(failure(ToolFailure::Reason::NotFound, found.error().message));
    return *found;
}

// Runs a looked-up tool; a non-zero exit fails with the exit code.
ToolResult<ToolExit> run_to_success(std::string_view name, std::vector<std::string> const& arguments, std::chrono::milliseconds time_limit)
{
    auto const tool = look_up(name);
    if (!tool)
        return std::unexpected(tool.error());
    auto exit = run_media_tool(*tool, arguments, time_limit);
    if (exit && !exit->succeeded())
        return std::unexpected(
            failure(ToolFailure::Reason::Failed, fmt::format(fmt::runtime(kToolExitCode), name, exit->exit_code.value_or(-1))));
    return exit;
}

bool is_non_empty_file(fs::path const& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

} // namespace

core::AppError ToolFailure::worded(std::string_view cannot_start, std::string_view failed) const
{
    switch (reason) {
    case Reason::CannotStart: return core::AppError {fmt::format(fmt::runtime(cannot_start), message)};
    case Reason::Failed: return core::AppError {std::string(failed)};
    case Reason::NotFound:
    case Reason::TimedOut: break;
    }
    return core::AppError {message};
}

ToolResult<ToolExit> run_media_tool(fs::path const& tool, std::vector<std::string> const& arguments, std::chrono::milliseconds time_limit)
{
    auto const deadline = Clock::now() + time_limit;
    Pipe output;
    Pipe error;
    if (auto opened = open_pipe(output); !opened)
        return std::unexpected(opened.error());
    if (auto opened = open_pipe(error); !opened)
        return std::unexpected(opened.error());
    Descriptor const null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_input.get() < 0)
        return std::unexpected(system_failure(errno));

    auto child = child_process::spawn({tool, arguments}, output.write_end.get(), error.write_end.get(), null_input.get());
    output.write_end.reset();
    error.write_end.reset();
    if (!child)
        return std::unexpected(failure(ToolFailure::Reason::CannotStart, child.error().message));

    ToolExit exit;
    bool const ended
        = read_until_closed({output.read_end.get(), error.read_end.get()}, {&exit.standard_output, &exit.standard_error}, deadline)
        && exits_before(*child, deadline);
    if (!ended) {
        child->kill(SIGKILL);
        child->wait();
        return std::unexpected(failure(
            ToolFailure::Reason::TimedOut, fmt::format(fmt::runtime(kToolTimedOut), tool.filename().string(), seconds_text(time_limit))));
    }
    exit.exit_code = child->exit_code();
    return exit;
}

ToolResult<bool> probe_has_audio_stream(std::string const& video)
{
    auto const probe = run_to_success(
        "ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", video}, kProbeTimeLimit);
    if (!probe)
        return std::unexpected(probe.error());
    return !probe->standard_output.empty();
}

ToolResult<void> run_ffmpeg_extract_one_frame(std::string const& input, std::string const& output,
    std::vector<std::string> const& before_input, std::vector<std::string> const& after_input)
{
    fs::path const image(output);
    std::error_code error;
    if (fs::is_regular_file(image, error))
        fs::remove(image, error);

    std::vector<std::string> arguments {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    arguments.insert(arguments.end(), before_input.begin(), before_input.end());
    arguments.insert(arguments.end(), {"-i", input});
    arguments.insert(arguments.end(), after_input.begin(), after_input.end());
    arguments.insert(arguments.end(), {"-an", "-frames:v", "1", "-q:v", "2", output});
    auto const extracted = run_to_success("ffmpeg", arguments, kFrameTimeLimit);
    if (!extracted)
        return std::unexpected(extracted.error());
    if (!is_non_empty_file(image))
        return std::unexpected(failure(ToolFailure::Reason::Failed, fmt::format(fmt::runtime(kFrameNotWritten), output)));
    return {};
}

ToolResult<void> run_ffmpeg_mux_audio(std::string const& video, std::string const& audio_source, std::string const& output)
{
    auto const muxed = run_to_success("ffmpeg",
        {"-hide_banner", "-loglevel", "error", "-y", "-i", video, "-i", audio_source, "-map", "0:v:0", "-map", "1:a:0?", "-c:v", "copy",
            "-c:a", "aac", "-b:a", "192k", "-shortest", "-movflags", "+faststart", output},
        kMuxTimeLimit);
    if (!muxed)
        return std::unexpected(muxed.error());
    return {};
}

} // namespace velmora::infra::media
