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

} // namespace

StripFramePass StripFramePass::run(std::string source, fs::path const& folder, std::vector<double> const& times, double duration,
    infra::media::RunControl control, infra::media::PassImageWritten const& written)
{
    StripFramePass pass(std::move(source), std::move(control));
    std::vector<FrameSeek> seeks;
    std::ranges::transform(times, std::back_inserter(seeks), FrameSeek::at);
    std::ranges::copy(strip_last_frame_fallbacks(duration), std::back_inserter(seeks));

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
    return pass;
}

bool StripFramePass::holds(FrameSeek const& seek) const
{
    auto const answer = std::ranges::find(m_answers, seek, &std::pair<FrameSeek, fs::path>::first);
    return answer != m_answers.end() && is_non_empty_file(answer->second);
}

bool StripFramePass::extract(fs::path const& frame_path, FrameSeek const& seek) const
{
    auto const answer = std::ranges::find(m_answers, seek, &std::pair<FrameSeek, fs::path>::first);
    if (answer == m_answers.end())
        return infra::media::run_ffmpeg_extract_one_frame(m_source, frame_path.string(), seek, m_control).has_value();
    return linked(answer->second, frame_path);
}

} // namespace velmora::core::media
