/*
 * Takes the frames of a strip in one ffmpeg run and then serves them one at a time. run turns the
 * times and the usable last-frame fallbacks into seeks, drops repeats and remembers an output file
 * for each. extract looks a seek up in that list and copies its file, or runs ffmpeg alone for a
 * seek the list does not hold.
 */
#include "api/video_frame_strip_pass.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "api/media_probes.h"
#include "infra/media/frame_pass.h"

namespace velmora::api::paths {

namespace fs = std::filesystem;

namespace {

// The shared pass takes one time per frame, so only a plain "-ss" and its value after the input
// fits.
bool seeks_after_input_only(FrameSeek const& seek)
{
    return seek.before_input.empty() && seek.after_input.size() == 2 && seek.after_input[0] == "-ss";
}

bool is_non_empty_file(fs::path const& path)
{
    // file_size answers the largest value on failure, which passes the test against 0, so the
    // error is checked last.
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

} // namespace

// Times are cut to milliseconds as text: 1.23456 gives "1.235", and two times that round alike
// become one seek.
FrameSeek strip_frame_seek(double time) { return {{}, {"-ss", fmt::format("{:.3f}", time)}}; }

StripFramePass StripFramePass::run(
    std::string source, fs::path const& folder, std::vector<double> const& times, double duration, infra::media::RunControl control)
{
    StripFramePass pass(std::move(source), std::move(control));
    std::vector<FrameSeek> seeks;
    std::ranges::transform(times, std::back_inserter(seeks), strip_frame_seek);
    std::ranges::copy_if(strip_last_frame_fallbacks(duration), std::back_inserter(seeks), seeks_after_input_only);

    std::vector<infra::media::FrameAtSeek> frames;
    for (auto const& seek : seeks) {
        if (std::ranges::any_of(pass.m_answers, [&](auto const& answer) { return answer.first == seek; }))
            continue;
        // Numbered by the answers kept so far, so repeats leave no gaps: the first file is
        // pass_0000.png.
        auto output = folder / fmt::format("pass_{:04}.png", pass.m_answers.size());
        frames.push_back({seek.after_input[1], output.string()});
        pass.m_answers.emplace_back(seek, std::move(output));
    }
    // Without a whole run its images may be cut short: every seek runs alone.
    if (!infra::media::run_ffmpeg_extract_frames_in_one_pass(pass.m_source, frames, pass.m_control))
        pass.m_answers.clear();
    return pass;
}

bool StripFramePass::extract(fs::path const& frame_path, FrameSeek const& seek) const
{
    auto const answer = std::ranges::find(m_answers, seek, &std::pair<FrameSeek, fs::path>::first);
    if (answer == m_answers.end())
        return paths::run_ffmpeg_extract_one_frame(m_source, frame_path.string(), seek.before_input, seek.after_input, m_control);
    // The pass ran whole but left no picture at this seek; the answer is false, with no second
    // run.
    if (!is_non_empty_file(answer->second))
        return false;
    std::error_code error;
    fs::copy_file(answer->second, frame_path, fs::copy_options::overwrite_existing, error);
    return !error;
}

} // namespace velmora::api::paths
