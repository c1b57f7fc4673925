#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace velmora::infra {

inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kFileOverLimit = "the file is {} bytes, over the limit of {} bytes";

// The whole content of a file; the error is the system's own text
// ("No such file or directory").
[[nodiscard]] core::AppResult<std::string> read_file_bytes(std::filesystem::path const& path);

// As read_file_bytes for a regular file (a link to one counts) of at most
// `max_bytes`; anything else, a FIFO or a device included, is refused before
// a byte is read, and never waited for.
[[nodiscard]] core::AppResult<std::string> read_regular_file_bytes(std::filesystem::path const& path, std::uint64_t max_bytes);

} // namespace velmora::infra
