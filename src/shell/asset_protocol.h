#pragma once

#include "shell/shell_response.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::shell {

// An open-ended range ("bytes=N-") is answered with at most this many bytes, so
// a video that plays while it loads never pulls the rest of a large file.
inline constexpr std::uint64_t kOpenRangeChunk = 4u << 20;

// Range requests with more specs than this, or more ranges than `kMaxRanges`
// once overlapping and touching ones are joined, get the whole file.
inline constexpr std::size_t kMaxRangeSpecs = 64;
inline constexpr std::size_t kMaxRanges = 16;

// The still-encoded path of "asset://localhost/<encoded path>"; nullopt when
// the URL has another prefix or nothing after it. A query or fragment is dropped.
std::optional<std::string_view> asset_url_encoded_path(std::string_view url);

// The same for the loopback HTTP form "/asset/<encoded path>".
std::optional<std::string_view> asset_http_encoded_path(std::string_view target);

// Decodes the path, then serves it; 403 when it does not decode.
ShellResponse serve_encoded_asset_path(std::string_view encoded_path, HeaderList const& request_headers);

// Serves a decoded absolute path within the asset scope: any path with no
// component beginning with "." (which also refuses climbing with ".."), as
// asked and once its links are resolved.
// 403 outside the scope or when unreadable, 404 when missing, 500 on any other
// failure; a `range` header gives 206 (one range, or multipart/byteranges),
// or 416 when no range lies inside the file.
ShellResponse serve_local_file(std::string_view path, HeaderList const& request_headers);

} // namespace velmora::shell
