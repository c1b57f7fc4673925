#pragma once

#include <string>
#include <string_view>

namespace velmora::core {

// A user-typed name made into one safe folder or file name; possibly empty.
std::string sanitize_folder_name(std::string_view name);

} // namespace velmora::core
