/*
 * Holds the names and texts that the shell's response code shares: log targets, header names,
 * address prefixes, log lines and the reasons given when a body or path is refused. As inline
 * constants they can be included from many source files and remain one definition each.
 */
#pragma once

#include <string_view>

namespace velmora::shell {

inline constexpr std::string_view kTargetEmbeddedAssets = "velmora_ai_lib::shell::embedded_assets";
inline constexpr std::string_view kTargetAssetProtocol = "velmora_ai_lib::shell::asset_protocol";

inline constexpr std::string_view kHeaderContentType = "Content-Type";
inline constexpr std::string_view kHeaderContentRange = "Content-Range";
inline constexpr std::string_view kHeaderAcceptRanges = "Accept-Ranges";
inline constexpr std::string_view kHeaderAllowOrigin = "Access-Control-Allow-Origin";
inline constexpr std::string_view kHeaderContentTypeOptions = "X-Content-Type-Options";
inline constexpr std::string_view kHeaderResourcePolicy = "Cross-Origin-Resource-Policy";
inline constexpr std::string_view kHeaderETag = "ETag";
// The lower-case spelling still matches a header sent as Range when looked up through find_header,
// which ignores ASCII case.
inline constexpr std::string_view kHeaderRange = "range";

inline constexpr std::string_view kIndexPage = "index.html";
// Placeholders are filled in order: first the asset that was not found, then what replaces it.
// Changing their number or order means changing the arguments at the call.
inline constexpr std::string_view kLogAssetFallback = "Asset `{}` not found; fallback to {}";
inline constexpr std::string_view kLogIndexMissing = "the embedded assets hold no index.html";
inline constexpr std::string_view kLogAssetCorrupt = "embedded asset `{}` does not decompress";

// Both prefixes end in a slash, so what remains after removing one does not start with that
// separator.
inline constexpr std::string_view kAssetUrlPrefix = "asset://localhost/";
inline constexpr std::string_view kAssetHttpPrefix = "/asset/";
// Takes three values in this order: what was refused, the status and the reason.
inline constexpr std::string_view kLogAssetRefused = "asset protocol refused `{}` with status {}: {}";
inline constexpr std::string_view kRefusedClimb = "the path climbs with ..";
inline constexpr std::string_view kRefusedInvalid = "not a valid path";
inline constexpr std::string_view kRefusedOutsideScope = "outside the asset scope";
inline constexpr std::string_view kRefusedUnreadable = "the system does not allow reading it";
inline constexpr std::string_view kRefusedMissing = "no such file";
inline constexpr std::string_view kRefusedNotFile = "not a regular file";
inline constexpr std::string_view kRefusedUnsatisfiable = "no requested range lies inside the file";
// Returned by read_slice when the file ends before the promised length.
inline constexpr std::string_view kRefusedShrank = "the file shrank while it was read";
// Returned when a read does not start where the last one ended.
inline constexpr std::string_view kStreamReadOutOfOrder = "a streamed body is read in order only";

} // namespace velmora::shell
