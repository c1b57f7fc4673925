/*
 * Unpacks the payload's two paths into the request of core::media and hands back its answer or
 * error unchanged.
 */
#include "api/video_frame_strip.h"

namespace velmora::api::paths {

core::AppResult<core::media::BuildVideoFrameStripPngResult> build_video_frame_strip_png_impl(
    std::stop_token stop, BuildVideoFrameStripPngPayload const& payload)
{
    return core::media::build_video_frame_strip(std::move(stop), {payload.source_video_path, payload.output_dir_raw});
}

} // namespace velmora::api::paths
