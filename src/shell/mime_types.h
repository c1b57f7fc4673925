#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora::shell {

inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";
// How many leading bytes of a file the content sniffing looks at.
inline constexpr std::size_t kSniffLength = 16;

// The content type named by the path's extension (ASCII case ignored).
std::optional<std::string_view> mime_type_for_extension(std::string_view path);

// The content type recognised from a file's first bytes.
std::optional<std::string_view> sniff_mime_type(std::string_view leading_bytes);

// Extension first, then content, then the generic binary type.
std::string_view mime_type_for(std::string_view path, std::string_view leading_bytes);

} // namespace velmora::shell
