/*
 * Picks a content type for a file from two constant tables, one keyed by extension and one by
 * leading bytes. The extension wins, so the bytes matter only when the path has no extension or
 * one the table lacks. Both tables are searched from the top and the first match is returned, as a
 * view of static text that stays valid.
 */
#include "shell/mime_types.h"

#include "core/base/text.h"

#include <array>
#include <string>
#include <utility>

namespace velmora::shell {

namespace {

// Keys must be lowercase, since the lookup lowercases the path's extension before comparing. The
// array size must equal the number of rows: a spare row would have an empty key and match a name
// ending in a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kByExtension {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"txt", "text/plain"},
    {"pdf", "application/pdf"},
}};

struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view mime_type;
};

using namespace std::string_view_literals;

// The `sv` suffix keeps zero bytes inside a magic; without it the icon and TrueType rows would
// shrink to empty strings that match everything. A row must end within kSniffLength: "WEBP" at
// offset 8 ends at 12.
constexpr std::array<Signature, 13> kSignatures {{
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xff\xd8\xff"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},
    {0, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {0, "\x00\x01\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {4, "ftyp"sv, "video/mp4"},
    {0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    {0, "%PDF-"sv, "application/pdf"},
}};

} // namespace

std::optional<std::string_view> mime_type_for_extension(std::string_view path)
{
    auto const slash = path.find_last_of('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto const dot = name.find_last_of('.');
    // Only the last path segment counts, so "v1.2/readme" has no extension, and neither has
    // ".png", whose only dot comes first.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string const extension = core::ascii_lowercase(name.substr(dot + 1));
    for (auto const& [known, mime_type] : kByExtension) {
        if (known == extension)
            return mime_type;
    }
    return std::nullopt;
}

std::optional<std::string_view> sniff_mime_type(std::string_view leading_bytes)
{
    for (auto const& signature : kSignatures) {
        // The length test comes first because substr throws when the offset lies past the end.
        if (leading_bytes.size() >= signature.offset + signature.magic.size()
            && leading_bytes.substr(signature.offset, signature.magic.size()) == signature.magic)
            return signature.mime_type;
    }
    return std::nullopt;
}

std::string_view mime_type_for(std::string_view path, std::string_view leading_bytes)
{
    if (auto by_extension = mime_type_for_extension(path))
        return *by_extension;
    return sniff_mime_type(leading_bytes).value_or(kDefaultMimeType);
}

} // namespace velmora::shell
