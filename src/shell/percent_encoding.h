#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell {

// Decodes %XX escapes ('+' stays itself). nullopt for a malformed escape and
// for a NUL byte, raw or encoded: no caller can use a NUL inside a path.
std::optional<std::string> percent_decode(std::string_view text);

} // namespace velmora::shell
