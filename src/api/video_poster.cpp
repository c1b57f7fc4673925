/*
 * Passes the card's video path to core::media and returns the string or the error unchanged.
 */
#include "api/video_poster.h"

#include "core/media/video_poster.h"

namespace velmora::api::video_poster {

core::AppResult<std::string> extract_asset_library_video_poster(ExtractAssetLibraryVideoPosterPayload const& payload)
{
    return core::media::ensure_video_poster(payload.video_path);
}

} // namespace velmora::api::video_poster
