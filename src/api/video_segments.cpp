/*
 * Hands the payload's two paths and optional name template to core::media, and returns its segment
 * list or error unchanged.
 */
#include "api/video_segments.h"

namespace velmora::api::paths {

core::AppResult<std::vector<core::media::SplitVideoSegmentFile>> split_video_into_15s_segments(
    std::stop_token stop, SplitVideoInto15sSegmentsPayload const& payload)
{
    return core::media::split_video_into_15s_segments(
        std::move(stop), {payload.source_path, payload.output_dir, payload.segment_name_template});
}

} // namespace velmora::api::paths
