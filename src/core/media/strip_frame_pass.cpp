#include "core/media/strip_frame_pass.h"

#include <algorithm>
#include <system_error>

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

// Whether the last of `times` is so near the end that the video may have no
// frame at or after it.
bool last_time_at_end(std::vector<double> const& times, double duration)
{
    return !times.empty() && times.back() >= duration - kStripStepSeconds / 2;
}

} // namespace

StripFramePass::Ahead::~Ahead()
{
    stop.request_stop();
    if (written.valid())
        written.wait();
}

void StripFramePass::run_ahead(FrameSeek const& seek, fs::path image)
{
    m_ahead = std::make_unique<Ahead>(seek, std::move(image));
    auto& ahead = *m_ahead;
    ahead.follows_stop.emplace(m_control.stop, std::function<void()>([&ahead] { ahead.stop.request_stop(); }));
    infra::media::RunControl control {.stop = ahead.stop.get_token(), .deadline = m_control.deadline};
    ahead.written = std::async(std::launch::async, [source = m_source, seek, image = ahead.image, control] {
        return infra::media::run_ffmpeg_extract_one_frame(source, image.string(), seek, control).has_value();
    }).share();
}

void StripFramePass::drop_ahead()
{
    if (!m_ahead)
        return;
    m_ahead->dropped = true;
    m_ahead->stop.request_stop();
}

StripFramePass StripFramePass::run(
    std::string source, fs::path const& folder, std::vector<double> const& times, double duration, infra::media::RunControl control)
{
    StripFramePass pass(std::move(source), std::move(control));
    std::vector<FrameSeek> seeks;
    std::ranges::transform(times, std::back_inserter(seeks), FrameSeek::at);
    auto const fallbacks = strip_last_frame_fallbacks(duration);
    std::ranges::copy(fallbacks, std::back_inserter(seeks));
    if (last_time_at_end(times, duration)) {
        auto const alone = std::ranges::find_if(fallbacks, [](FrameSeek const& seek) { return !infra::media::frame_at_seek(seek, {}); });
        if (alone != fallbacks.end())
            pass.run_ahead(*alone, folder / "pass_ahead.png");
    }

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
    if (!infra::media::run_ffmpeg_extract_frames_in_one_pass(pass.m_source, frames, pass.m_control)) {
        pass.m_answers.clear();
        return pass;
    }
    // The last time has its frame: the fallbacks are not needed.
    if (pass.m_ahead) {
        if (auto const last = pass.answer_to(FrameSeek::at(times.back())); last && is_non_empty_file(*last))
            pass.drop_ahead();
    }
    return pass;
}

bool StripFramePass::extract(fs::path const& frame_path, FrameSeek const& seek) const
{
    if (m_ahead && !m_ahead->dropped && m_ahead->seek == seek)
        return m_ahead->written.get() && linked(m_ahead->image, frame_path);
    auto const answer = answer_to(seek);
    if (!answer)
        return infra::media::run_ffmpeg_extract_one_frame(m_source, frame_path.string(), seek, m_control).has_value();
    return linked(*answer, frame_path);
}

std::optional<fs::path> StripFramePass::answer_to(FrameSeek const& seek) const
{
    auto const answer = std::ranges::find(m_answers, seek, &std::pair<FrameSeek, fs::path>::first);
    if (answer == m_answers.end())
        return std::nullopt;
    return answer->second;
}

} // namespace velmora::core::media
