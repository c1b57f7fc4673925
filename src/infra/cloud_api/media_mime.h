#pragma once

#include <string_view>

// Upload helpers shared by every cloud request that carries files.
namespace velmora::infra::cloud_api {

// By the lower-cased ending: jpeg, webp or gif; anything else is png.
std::string_view guess_image_mime(std::string_view file_name);
// ".mp4" and ".mov" are videos; anything else as `guess_image_mime`.
std::string_view guess_multipart_main_mime(std::string_view file_name);
// Trimmed of Unicode white space, begins with "http://" or "https://" as written.
bool is_http_media_url(std::string_view text);

} // namespace velmora::infra::cloud_api
