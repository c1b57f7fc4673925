#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::infra {

// Percent-encodes every byte but the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~"), so the result is safe as a query
// value or as one path segment.
std::string percent_encode(std::string_view text);

// Decodes %XX escapes ('+' stays itself). nullopt for a malformed escape and
// for a NUL byte, raw or encoded: no caller can use a NUL inside a path.
std::optional<std::string> percent_decode(std::string_view text);

} // namespace velmora::infra
