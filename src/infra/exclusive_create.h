#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <system_error>

// Claiming a free name in a folder that others may write to at the same time:
// a candidate is probed, then created exclusively, so that a name taken since
// the probe counts as taken and is never replaced.
namespace velmora::infra::exclusive_create {

// Whether the metadata of `path` can be read, following links.
bool path_exists(std::filesystem::path const& path);

enum class NewFolder { Created, Taken };
// Creates the folder only when nothing is at its path: a folder that appeared
// since the caller looked belongs to another caller and counts as taken.
std::expected<NewFolder, std::error_code> create_new_folder(std::filesystem::path const& folder);

// Creates the file only when nothing is at its path, with exactly the
// permission bits `mode` (the umask aside), and writes `bytes` into it. A file
// whose write fails is removed again.
std::expected<void, std::error_code> write_new_file(std::filesystem::path const& path, std::string_view bytes, mode_t mode);

} // namespace velmora::infra::exclusive_create
