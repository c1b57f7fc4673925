/*
 * Finds the embedded file for a request path, unpacks it and wraps it in a response. Serving goes
 * through resolving, which tries several keys by exact lookup, and then through decompression,
 * whose size check decides between 200 and 500. The lookup is a binary search, so the generated
 * table must be sorted by key in byte order.
 */
#include "shell/embedded_assets.h"

#include "core/base/error_format.h"
#include "infra/app_log.h"
#include "infra/percent_encoding.h"
#include "shell/shell_texts.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>

namespace velmora::shell {

namespace app_log = infra::app_log;

namespace {

void log_fallback(std::string_view path, std::string_view candidate)
{
    app_log::write(app_log::Level::Debug, kTargetEmbeddedAssets, fmt::format(fmt::runtime(kLogAssetFallback), path, candidate));
}

// Table keys start with a slash while the resolver works on paths without one, so it is put back
// here.
EmbeddedAsset const* find_relative(std::string_view relative_path) { return find_embedded_asset(fmt::format("/{}", relative_path)); }

} // namespace

EmbeddedAsset const* find_embedded_asset(std::string_view key)
{
    auto const table = embedded_asset_table();
    auto const found = std::lower_bound(
        table.begin(), table.end(), key, [](EmbeddedAsset const& asset, std::string_view wanted) { return asset.key < wanted; });
    // lower_bound gives the first key not less than the wanted one, which may be a different key
    // or the end.
    if (found == table.end() || found->key != key)
        return nullptr;
    return &*found;
}

EmbeddedAsset const* resolve_embedded_asset(std::string_view url_path)
{
    // The cut comes before decoding, so an encoded %3F stays part of the name. Without either
    // mark, substr takes the whole path.
    url_path = url_path.substr(0, url_path.find_first_of("?#"));
    // An undecodable path names no asset; it falls through to the index page.
    std::string path = infra::percent_decode(url_path).value_or(std::string(url_path));
    if (path.ends_with('/'))
        path.pop_back();
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = kIndexPage;

    if (auto const* asset = find_relative(path))
        return asset;
    // For "/settings/" the keys tried are "/settings", "/settings.html", "/settings/index.html"
    // and last "/index.html".
    for (std::string const& candidate : {fmt::format("{}.html", path), fmt::format("{}/index.html", path)}) {
        log_fallback(path, candidate);
        if (auto const* asset = find_relative(candidate))
            return asset;
    }
    log_fallback(path, kIndexPage);
    return find_relative(kIndexPage);
}

core::AppResult<std::string> decompress_embedded_asset(EmbeddedAsset const& asset)
{
    std::string bytes(asset.size, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes written. A shorter result
    // counts as corrupt too, since the tail would stay zero bytes.
    std::size_t decoded_size = bytes.size();
    auto const result = BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<std::uint8_t const*>(asset.compressed.data()),
        &decoded_size, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size)
        return core::format_error(kLogAssetCorrupt, asset.key);
    return bytes;
}

ShellResponse serve_embedded_asset(std::string_view url_path)
{
    auto const* asset = resolve_embedded_asset(url_path);
    // An unknown path gets the index page with status 200; 404 means the index page itself is
    // absent.
    if (asset == nullptr) {
        app_log::error(kTargetEmbeddedAssets, "{}", kLogIndexMissing);
        return ShellResponse {.status = 404};
    }
    auto body = decompress_embedded_asset(*asset);
    if (!body) {
        app_log::error(kTargetEmbeddedAssets, "{}", body.error().message);
        return ShellResponse {.status = 500};
    }
    // HTTP requires the quotes around an entity tag.
    return ShellResponse {.status = 200,
        .headers = {{std::string(kHeaderContentType), std::string(asset->mime_type)},
            {std::string(kHeaderETag), fmt::format("\"{}\"", asset->content_hash)}},
        .body = std::move(*body)};
}

} // namespace velmora::shell
