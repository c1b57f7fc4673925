#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/media/media_texts.h"

// The still picture of a video card: one JPEG frame beside the video, made once.
namespace velmora::core::media {

inline constexpr double kPosterSeconds = 0.5;

// "{stem}.poster.jpg" beside the video (its path trimmed of white space):
// returned as it is when present and not empty, else made from the frame at
// kPosterSeconds.
[[nodiscard]] AppResult<std::string> ensure_video_poster(std::string_view video_path);

} // namespace velmora::core::media
