#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/media/frame_pass.h"
#include "infra/media/frame_seek.h"
#include "infra/media/media_tools.h"

// The frame strip's frames from one decode of the video: every seek after the
// input, the strip's times and the last frame's fallbacks alike, is answered
// by one ffmpeg run; the other seeks, and every seek once that run failed,
// get a run of their own as before. When the last time lies so near the end
// that it likely has no frame, the first fallback that needs a run of its own
// runs beside the pass; it is stopped once the pass shows it is not needed.
namespace velmora::core::media {

class StripFramePass {
public:
    StripFramePass(StripFramePass&&) noexcept;
    StripFramePass& operator=(StripFramePass&&) noexcept;
    // Stops a run still going beside the pass and waits for it.
    ~StripFramePass();

    // Runs the pass over `source` for the seeks to `times` and the last frame
    // fallbacks of `duration`, its images in `folder`; `control` bounds the
    // pass and every run of its own that `extract` makes. `written` is told
    // of each image as the pass writes it.
    static StripFramePass run(std::string source, std::filesystem::path const& folder, std::vector<double> const& times, double duration,
        infra::media::RunControl control = {}, infra::media::PassImageWritten const& written = {});

    // Writes the frame `seek` finds into `frame_path`: the pass's answer when
    // it has one (a seek past the last frame has none), else by a run of its
    // own. True when the frame was written.
    bool extract(std::filesystem::path const& frame_path, infra::media::FrameSeek const& seek) const;
    // True when the pass has a frame for `seek`, which `extract` then writes
    // without a run.
    bool holds(infra::media::FrameSeek const& seek) const;
    // The seek whose own run was started beside the pass and is still
    // wanted, if any.
    std::optional<infra::media::FrameSeek> run_ahead() const;

private:
    // A fallback's own run, started before the pass ends.
    struct RunAhead;

    StripFramePass(std::string source, infra::media::RunControl control);

    void start_run_ahead(infra::media::FrameSeek const& seek, std::filesystem::path image);

    std::string m_source;
    infra::media::RunControl m_control;
    // The pass's image for each seek it answered; empty when it failed.
    std::vector<std::pair<infra::media::FrameSeek, std::filesystem::path>> m_answers;
    std::unique_ptr<RunAhead> m_ahead;
};

} // namespace velmora::core::media
