#include "core/media/video_poster.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "infra/app_log.h"
#include "infra/media/media_tools.h"

namespace velmora::core::media {

namespace fs = std::filesystem;

namespace {

// Writes the frame through a temporary name in the poster's folder, so that
// a poster is whole or absent.
bool extract_frame(fs::path const& video, fs::path const& poster)
{
    auto const temporary = poster.parent_path() / fmt::format(".{}.{}.part.jpg", poster.stem().string(), core::random_uuid_v4());
    auto const extracted
        = infra::media::run_ffmpeg_extract_one_frame(video.string(), temporary.string(), infra::media::FrameSeek::at(kPosterSeconds));
    std::error_code error;
    if (!extracted) {
        infra::app_log::warn(
            kTargetVideoPoster, fmt::runtime(kWarnFrameFailed), core::to_valid_utf8(video.native()), extracted.error().message);
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, poster, error);
    if (error)
        fs::remove(temporary, error);
    return true;
}

} // namespace

AppResult<std::string> ensure_video_poster(std::string_view video_path)
{
    fs::path const video(std::string(core::trim_unicode(video_path)));
    std::error_code error;
    if (video.empty() || !fs::is_regular_file(video, error))
        return core::app_error(std::string(kVideoMissing));
    // A bare file name would put the poster in the working folder.
    if (video.parent_path().empty())
        return core::app_error(std::string(kVideoFolderUnknown));
    auto stem = video.stem().string();
    if (stem.empty() || !core::is_valid_utf8(stem))
        stem = kFallbackVideoStem;
    auto const poster = video.parent_path() / fmt::format("{}.poster.jpg", stem);
    auto const poster_text = core::to_valid_utf8(poster.native());
    // An empty file is what an interrupted write leaves: made again.
    if (fs::is_regular_file(poster, error) && fs::file_size(poster, error) > 0 && !error)
        return poster_text;
    if (!extract_frame(video, poster))
        return core::format_error(kExtractFrameFailed, kPosterSeconds, core::to_valid_utf8(video.native()));
    if (!fs::is_regular_file(poster, error))
        return core::app_error(std::string(kPosterMissing));
    return poster_text;
}

} // namespace velmora::core::media
