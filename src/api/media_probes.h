#pragma once

#include <string>
#include <vector>

#include "core/media/media_probes.h"
#include "infra/media/media_tools.h"

// The video probes of core::media under the names the frame strip's command
// still calls from here, until it moves into that room.
namespace velmora::api::paths {

using core::media::kSourceVideoMissing;
using core::media::probe_video_duration_secs;
using core::media::probe_video_size;

// Writes one frame of `input` to the image `output` (infra::media's run of
// the same name); true only when a non-empty file was written.
inline bool run_ffmpeg_extract_one_frame(std::string const& input, std::string const& output, std::vector<std::string> const& before_input,
    std::vector<std::string> const& after_input, infra::media::RunControl const& control = {})
{
    return infra::media::run_ffmpeg_extract_one_frame(input, output, before_input, after_input, control).has_value();
}

} // namespace velmora::api::paths
