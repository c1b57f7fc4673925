/*
 * Picks a content type from a file name's ending and tells web addresses from other text. Only the
 * name is looked at, never the file's bytes. The returned types are string literals, so the views
 * outlive the lowered copy made for the comparison.
 */
#include "infra/cloud_api/media_mime.h"

#include "core/base/text.h"

namespace velmora::infra::cloud_api {

std::string_view guess_image_mime(std::string_view file_name)
{
    auto const lower = core::ascii_lowercase(file_name);
    if (lower.ends_with(".jpg") || lower.ends_with(".jpeg"))
        return "image/jpeg";
    if (lower.ends_with(".webp"))
        return "image/webp";
    if (lower.ends_with(".gif"))
        return "image/gif";
    return "image/png";
}

std::string_view guess_multipart_main_mime(std::string_view file_name)
{
    auto const lower = core::ascii_lowercase(file_name);
    if (lower.ends_with(".mp4"))
        return "video/mp4";
    if (lower.ends_with(".mov"))
        return "video/quicktime";
    // Passes the name as given because the image guesser lowers it itself: "a.JPG" becomes
    // image/jpeg.
    return guess_image_mime(file_name);
}

bool is_http_media_url(std::string_view text)
{
    auto const trimmed = core::trim_unicode(text);
    return trimmed.starts_with("http://") || trimmed.starts_with("https://");
}

} // namespace velmora::infra::cloud_api
