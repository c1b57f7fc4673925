#pragma once

#include "core/base/error.h"
#include "shell/shell_response.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velmora::shell {

// One file of the web UI's build output, stored Brotli-compressed.
struct EmbeddedAsset {
    std::string_view key; // path inside the build output with a leading "/"
    std::string_view mime_type;
    std::string_view compressed;
    std::size_t size; // bytes after decompression
    std::string_view content_hash; // hex digest of the original bytes
};

// The table generated at build time, sorted by key.
std::span<EmbeddedAsset const> embedded_asset_table();

// Exact key lookup ("/index.html"); nullptr when absent.
EmbeddedAsset const* find_embedded_asset(std::string_view key);

// The asset a request path of the application's own origin shows: the path
// itself, then "{}.html", "{}/index.html" and finally the index page, so that
// every route of the single-page UI loads the page. nullptr only when the
// table lacks the index page.
EmbeddedAsset const* resolve_embedded_asset(std::string_view url_path);

[[nodiscard]] core::AppResult<std::string> decompress_embedded_asset(EmbeddedAsset const& asset);

// The response for a request path (a query or fragment is ignored).
ShellResponse serve_embedded_asset(std::string_view url_path);

} // namespace velmora::shell
