#pragma once

#include <filesystem>

#include "core/base/error.h"
#include "infra/config/app_config.h"

namespace velmora::infra::runtime::bootstrap {

// Prepares the runtime before a start: folders, and the managed runtime
// installed from the configured bundle folder when it is missing or stale.
class RuntimeBootstrapper {
public:
    explicit RuntimeBootstrapper(config::RuntimeConfig runtime)
        : m_runtime(std::move(runtime))
    {
    }

    [[nodiscard]] core::AppResult<void> ensure_runtime_ready() const;
    // Copies the bundle over the runtime root, writes the manifest and the
    // built-in package mirror configuration.
    [[nodiscard]] core::AppResult<void> install_managed_runtime(std::filesystem::path const& bundle) const;

private:
    config::RuntimeConfig m_runtime;
};

// Copies a folder tree, skipping version-control and Finder entries, keeping
// links as links. Never writes through a link already at the destination,
// and replaces files by unlink-then-create so a running program keeps its
// old file.
[[nodiscard]] core::AppResult<void> copy_dir_contents(std::filesystem::path const& source, std::filesystem::path const& destination);

} // namespace velmora::infra::runtime::bootstrap
