#pragma once

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace velmora::infra {

// The whole content of a file; the error is the system's own text
// ("No such file or directory").
[[nodiscard]] core::AppResult<std::string> read_file_bytes(std::filesystem::path const& path);

} // namespace velmora::infra
