#pragma once

#include <filesystem>

// What a bundle install cut off by a crash leaves beside the database.
namespace velmora::infra::runtime::bundle_installer {

// Removes from `local_folder` the temporary files of cut-off downloads, a
// downloaded archive and the staging folder; for the start, before any
// install can run. Links are not followed; failures are logged and skipped.
void remove_interrupted_install_leftovers(std::filesystem::path const& local_folder);

} // namespace velmora::infra::runtime::bundle_installer
