#include "core/media/strip_frame_pass.h"

#include <algorithm>
#include <functional>
#include <stop_token>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/media/video_frame_strip.h"
#include "infra/media/frame_pass.h"

namespace velmora::core::media {

namespace fs = std::filesystem;
using infra::media::FrameSeek;

namespace {

bool is_non_empty_file(fs::path const& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

// A second name for an image that may answer another seek too.
bool linked(fs::path const& image, fs::path const& frame_path)
{
    if (!is_non_empty_file(image))
        return false;
    std::error_code error;
    fs::remove(frame_path, error);
    fs::create_hard_link(image, frame_path, error);
    if (error)
        fs::copy_file(image, frame_path, fs::copy_options::overwrite_existing, error);
    return !error;
}

// A last time this close to the end most likely comes after the last frame:
// the frames of videos of 10 frames a second and more are closer together.
constexpr double kNearTheEndSeconds = 0.1;

} // namespace

struct StripFramePass::RunAhead {
    RunAhead(FrameSeek seek, fs::path image)
        : seek(seek)
        , image(std::move(image))
    {
    }

    FrameSeek seek;
    fs::path image;
    bool written = false;
    // Its image went to a caller; asked again, the seek runs anew.
    bool taken = false;
    std::jthread run;
    // Passes the caller's stop request on to the run.
    std::optional<std::stop_callback<std::function<void()>>> follow_stop;
};

StripFramePass::StripFramePass(std::string source, infra::media::RunControl control)
    : m_source(std::move(source))
    , m_control(std::move(control))
{
}

StripFramePass::StripFramePass(StripFramePass&&) noexcept = default;
StripFramePass& StripFramePass::operator=(StripFramePass&&) noexcept = default;
StripFramePass::~StripFramePass() = default;

void StripFramePass::start_run_ahead(FrameSeek const& seek, fs::path image)
{
    m_ahead = std::make_unique<RunAhead>(seek, std::move(image));
    auto& ahead = *m_ahead;
    ahead.run = std::jthread([&ahead, source = m_source, deadline = m_control.deadline](std::stop_token stop) {
        ahead.written = infra::media::run_ffmpeg_extract_one_frame(
            source, ahead.image.string(), ahead.seek, {.stop = std::move(stop), .deadline = deadline})
                            .has_value();
    });
    ahead.follow_stop.emplace(m_control.stop, [&ahead] { ahead.run.request_stop(); });
}

StripFramePass StripFramePass::run(std::string source, fs::path const& folder, std::vector<double> const& times, double duration,
    infra::media::RunControl control, infra::media::PassImageWritten const& written)
{
    StripFramePass pass(std::move(source), std::move(control));
    std::vector<FrameSeek> seeks;
    std::ranges::transform(times, std::back_inserter(seeks), FrameSeek::at);
    auto const fallbacks = strip_last_frame_fallbacks(duration);
    std::ranges::copy(fallbacks, std::back_inserter(seeks));

    // The fallbacks the pass answers come before the first that needs a run.
    auto const first_run = std::ranges::find_if(fallbacks, [](FrameSeek const& seek) { return !infra::media::frame_at_seek(seek, {}); });
    if (!times.empty() && duration - times.back() < kNearTheEndSeconds && first_run != fallbacks.end())
        pass.start_run_ahead(*first_run, folder / "ahead.png");

    std::vector<infra::media::FrameAtSeek> frames;
    for (auto const& seek : seeks) {
        if (std::ranges::any_of(pass.m_answers, [&](auto const& answer) { return answer.first == seek; }))
            continue;
        auto output = folder / fmt::format("pass_{:04}.png", pass.m_answers.size());
        auto frame = infra::media::frame_at_seek(seek, output.string());
        if (!frame)
            continue;
        frames.push_back(std::move(*frame));
        pass.m_answers.emplace_back(seek, std::move(output));
    }
    // Without a whole run its images may be cut short: every seek runs alone.
    if (!infra::media::run_ffmpeg_extract_frames_in_one_pass(pass.m_source, frames, pass.m_control, written))
        pass.m_answers.clear();
    // A frame the pass has for the last time, or for a fallback before the
    // run ahead, makes that run needless.
    if (pass.m_ahead) {
        bool const needless = pass.holds(FrameSeek::at(times.back()))
            || std::ranges::any_of(fallbacks.begin(), first_run, [&](FrameSeek const& seek) { return pass.holds(seek); });
        if (needless) {
            auto const image = pass.m_ahead->image;
            pass.m_ahead.reset();
            std::error_code error;
            fs::remove(image, error);
        }
    }
    return pass;
}

std::optional<FrameSeek> StripFramePass::run_ahead() const
{
    return m_ahead && !m_ahead->taken ? std::optional(m_ahead->seek) : std::nullopt;
}

bool StripFramePass::holds(FrameSeek const& seek) const
{
    auto const answer = std::ranges::find(m_answers, seek, &std::pair<FrameSeek, fs::path>::first);
    return answer != m_answers.end() && is_non_empty_file(answer->second);
}

bool StripFramePass::extract(fs::path const& frame_path, FrameSeek const& seek) const
{
    if (m_ahead && m_ahead->seek == seek && !m_ahead->taken) {
        m_ahead->taken = true;
        if (m_ahead->run.joinable())
            m_ahead->run.join();
        if (!m_ahead->written)
            return false;
        // A rename replaces a file already there.
        std::error_code error;
        fs::rename(m_ahead->image, frame_path, error);
        return !error;
    }
    auto const answer = std::ranges::find(m_answers, seek, &std::pair<FrameSeek, fs::path>::first);
    if (answer == m_answers.end())
        return infra::media::run_ffmpeg_extract_one_frame(m_source, frame_path.string(), seek, m_control).has_value();
    return linked(answer->second, frame_path);
}

} // namespace velmora::core::media
