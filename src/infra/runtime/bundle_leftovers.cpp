/*
 * Clears a folder in three stages: temporary files, then archives matched by name prefix, then the
 * staging tree. A stage runs whatever trouble the one before it met, and since nothing is
 * returned, a caller learns of a failure only from the log.
 */
#include "infra/runtime/bundle_leftovers.h"

#include <system_error>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "infra/atomic_file.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::infra::runtime::bundle_installer {

namespace fs = std::filesystem;

void remove_interrupted_install_leftovers(fs::path const& local_folder)
{
    atomic_file::remove_leftover_temporaries(local_folder);

    // The archive's name differs only in its extension.
    auto const archive_prefix = fmt::format(fmt::runtime(kBundleArchiveName), "");
    std::error_code error;
    // A folder that cannot be opened gives the end iterator, and a failing step sets the error, so
    // either ends the scan quietly.
    for (fs::directory_iterator it(local_folder, error), end; !error && it != end; it.increment(error)) {
        auto const& path = it->path();
        std::error_code failed;
        if (!path.filename().string().starts_with(archive_prefix) || !fs::is_regular_file(it->symlink_status(failed)))
            continue;
        // Removing a file that is already gone gives false without an error, which needs no
        // warning.
        if (!fs::remove(path, failed) && failed)
            app_log::warn(kTargetRuntime, fmt::runtime(kWarnRemoveArchive), path.string(), failed.message());
    }

    auto const staging = local_folder / kStagingFolder;
    if (!fs::exists(fs::symlink_status(staging, error)))
        return;
    fs::remove_all(staging, error);
    if (error)
        app_log::warn(kTargetRuntime, fmt::runtime(kWarnRemoveStaging), staging.string(), error.message());
}

} // namespace velmora::infra::runtime::bundle_installer
