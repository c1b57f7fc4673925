#pragma once

#include <string>

namespace velmora::core {

enum class UuidForm { Hyphenated, Plain };

// A random version-4 UUID in lower-case hexadecimal: the 36-character
// hyphenated form, or its 32 digits alone.
std::string random_uuid_v4(UuidForm form = UuidForm::Hyphenated);

} // namespace velmora::core
