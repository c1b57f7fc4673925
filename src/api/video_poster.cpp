#include "api/video_poster.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/error_format.h"
#include "core/text.h"
#include "core/uuid.h"
#include "infra/child_process.h"
#include "infra/ffmpeg.h"

namespace velmora::api::video_poster {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

bool is_non_empty_file(fs::path const& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

// Writes the frame through a temporary name in the poster's folder, so that
// a poster is whole or absent.
bool extract_frame(fs::path const& video, fs::path const& poster)
{
    auto const tool = infra::ffmpeg::ffmpeg_path();
    if (!tool)
        return false;
    auto const temporary = poster.parent_path() / fmt::format(".{}.{}.part.jpg", poster.stem().string(), core::random_uuid_v4());
    infra::child_process::Command const command {*tool,
        {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", fs::absolute(video).string(), "-ss", std::string(kPosterTime), "-an",
            "-frames:v", "1", "-q:v", "2", fs::absolute(temporary).string()}};
    auto const finished = infra::child_process::run(command);
    std::error_code error;
    if (!finished || !finished->succeeded() || !is_non_empty_file(temporary)) {
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, poster, error);
    if (error)
        fs::remove(temporary, error);
    return true;
}

} // namespace

AppResult<std::string> extract_asset_library_video_poster(ExtractAssetLibraryVideoPosterPayload const& payload)
{
    fs::path const video(std::string(core::trim_unicode(payload.video_path)));
    std::error_code error;
    if (video.empty() || !fs::is_regular_file(video, error))
        return core::app_error(std::string(kVideoMissing));
    auto stem = video.stem().string();
    if (stem.empty() || !core::is_valid_utf8(stem))
        stem = kFallbackStem;
    auto const poster = video.parent_path() / fmt::format("{}.poster.jpg", stem);
    auto const poster_text = core::to_valid_utf8(poster.native());
    if (fs::is_regular_file(poster, error))
        return poster_text;
    if (!extract_frame(video, poster))
        return core::format_error(kExtractFrameFailed, kPosterTime, core::to_valid_utf8(video.native()));
    if (!fs::is_regular_file(poster, error))
        return core::app_error(std::string(kPosterMissing));
    return poster_text;
}

} // namespace velmora::api::video_poster
