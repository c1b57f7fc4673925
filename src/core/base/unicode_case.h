#pragma once

#include <string>
#include <string_view>

namespace velmora::core {

// Full Unicode lower-casing of UTF-8 text: every code point takes its
// lower-case mapping (U+0130 becomes "i" and a combining dot, a word-final
// capital sigma the final small sigma). Invalid bytes are kept as they are.
std::string unicode_lowercase(std::string_view text);

} // namespace velmora::core
