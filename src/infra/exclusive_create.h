#pragma once

#include <expected>
#include <filesystem>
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

enum class NewFile { Created, Taken };
// Copies `source` to `target` only when nothing is at `target`: the target is
// created exclusively, so a name taken since the caller looked counts as taken
// and is never replaced. A failed copy leaves no target behind.
std::expected<NewFile, std::error_code> copy_to_new_file(std::filesystem::path const& source, std::filesystem::path const& target);

} // namespace velmora::infra::exclusive_create
