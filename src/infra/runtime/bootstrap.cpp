/*
 * Brings the runtime folder into a state from which the program can start. It creates the runtime
 * and data folders, then either records that external paths are in use, accepts an installation
 * whose manifest and files match, or copies a bundle folder over the runtime root. The copy is
 * recursive and merges into what is there. The manifest is written after the copy, so the record
 * of an installation follows the files it describes.
 */
#include "infra/runtime/bootstrap.h"

#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "infra/app_log.h"
#include "infra/config/app_paths.h"
#include "infra/pip_mirror.h"
#include "infra/runtime/runtime_texts.h"
#include "infra/runtime/versioning.h"

namespace velmora::infra::runtime::bootstrap {

namespace fs = std::filesystem;
using core::AppResult;
using versioning::RuntimeInstallMode;
using versioning::RuntimeManifest;

namespace {

constexpr std::array<std::string_view, 5> kSkippedNames {".git", ".github", ".gitignore", ".gitattributes", ".DS_Store"};
constexpr std::array<std::string_view, 5> kDataSubfolders {"input", "output", "logs", "cache", "models"};

// Compares the whole name exactly, and is asked at each level of the copied tree, not just at the
// top.
bool is_skipped(fs::path const& name)
{
    for (auto skipped : kSkippedNames) {
        if (name.native() == skipped)
            return true;
    }
    return false;
}

AppResult<void> create_parent(fs::path const& destination)
{
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
        return core::format_error(kErrorCreateParent, destination.parent_path().string(), error.message());
    return {};
}

// Recreates the link with the target text as it was read, without resolving it. A relative link
// inside the bundle therefore points to the matching place in the copy.
AppResult<void> copy_link(fs::path const& source, fs::path const& destination)
{
    TRY_VOID(create_parent(destination));
    std::error_code error;
    if (fs::exists(destination, error)) {
        // Looks at the entry itself, so a link to a folder is removed as a single entry by the
        // second branch and its target is left alone.
        auto const existing = fs::symlink_status(destination, error);
        if (error)
            return core::format_error(kErrorInspectExistingLink, destination.string(), error.message());
        if (fs::is_directory(existing)) {
            fs::remove_all(destination, error);
            if (error)
                return core::format_error(kErrorReplaceDir, destination.string(), error.message());
        } else if (!fs::remove(destination, error) && error) {
            return core::format_error(kErrorReplaceFile, destination.string(), error.message());
        }
    }
    auto const target = fs::read_symlink(source, error);
    if (error)
        return core::format_error(kErrorReadLink, source.string(), error.message());
    fs::create_symlink(target, destination, error);
    if (error)
        return core::format_error(kErrorCreateLink, destination.string(), target.string(), error.message());
    return {};
}

AppResult<void> copy_regular_file(fs::path const& source, fs::path const& destination)
{
    TRY_VOID(create_parent(destination));
    std::error_code error;
    // A new file instead of new content in the old one: a link there is not
    // followed, and a running interpreter keeps the file it has open.
    auto const existing = fs::symlink_status(destination, error);
    // A folder under this name is not removed; the copy below then fails and the error is
    // returned.
    if (fs::exists(existing) && !fs::is_directory(existing))
        fs::remove(destination, error);
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error)
        return core::format_error(kErrorCopyAsset, source.string(), destination.string(), error.message());
    return {};
}

// A link where a folder belongs is replaced by a real folder, so the copy
// cannot be led out of the destination.
void replace_link_with_folder(fs::path const& destination)
{
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(destination, error)))
        fs::remove(destination, error);
}

AppResult<void> create_runtime_dir(fs::path const& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return core::format_error(kErrorCreateRuntimeDir, folder.string(), error.message());
    return {};
}

// A path that cannot be examined counts as absent, because the error is dropped.
bool path_exists(fs::path const& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

// Entries of the destination that the source lacks stay where they are; entries of the same name
// are replaced or, for folders, merged. The first failure ends the copy and leaves what has been
// copied so far.
AppResult<void> copy_dir_contents(fs::path const& source, fs::path const& destination)
{
    std::error_code error;
    // Must come before the folder is created: create_directories accepts a link to a folder as an
    // existing folder, and the files would then land in the link's target.
    replace_link_with_folder(destination);
    fs::create_directories(destination, error);
    if (error)
        return core::format_error(kErrorCreateDestination, destination.string(), error.message());
    fs::directory_iterator entries(source, error);
    if (error)
        return core::format_error(kErrorReadBundle, source.string(), error.message());
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return core::format_error(kErrorInspectEntry, source.string(), error.message());
        auto const& entry = *entries;
        auto const name = entry.path().filename();
        if (is_skipped(name))
            continue;
        // The status of the entry itself, not of a link's target. A link to a folder is thus
        // recreated as a link rather than descended into, which also keeps a link to a parent
        // folder from causing endless recursion.
        auto const status = fs::symlink_status(entry.path(), error);
        if (error)
            return core::format_error(kErrorFileType, entry.path().string(), error.message());
        auto const target = destination / name;
        if (fs::is_directory(status))
            TRY_VOID(copy_dir_contents(entry.path(), target));
        else if (fs::is_symlink(status))
            TRY_VOID(copy_link(entry.path(), target));
        else
            TRY_VOID(copy_regular_file(entry.path(), target));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
    // done. This test tells a read error from a complete listing.
    if (error)
        return core::format_error(kErrorInspectEntry, source.string(), error.message());
    return {};
}

// Can be called at each start: creating a folder that exists is no error, and a matching
// installation returns before anything is copied.
AppResult<void> RuntimeBootstrapper::ensure_runtime_ready() const
{
    auto const runtime_root = config::resolve_app_relative_path(m_runtime.runtime_root);
    auto const data_root = config::resolve_app_relative_path(m_runtime.data_root);
    app_log::info(kTargetRuntime, fmt::runtime(kInfoBootstrap), runtime_root.string(), data_root.string());
    TRY_VOID(create_runtime_dir(runtime_root));
    TRY_VOID(create_runtime_dir(data_root));
    for (auto folder : kDataSubfolders)
        TRY_VOID(create_runtime_dir(data_root / folder));

    // One of the two overrides is enough to skip the bundle. The manifest saved here has a mode
    // that fails the installed test below, so a later start without overrides needs a bundle
    // source.
    if (m_runtime.python_path || m_runtime.comfyui_main_path) {
        app_log::info(kTargetRuntime, fmt::runtime(kInfoExternal));
        return versioning::save_manifest(m_runtime, RuntimeManifest::make(m_runtime, RuntimeInstallMode::ExternalOverrides, std::nullopt));
    }
    auto const manifest = TRY(versioning::load_manifest(m_runtime));
    // The manifest alone is not enough, since files may have been deleted after it was written,
    // and the files alone do not tell their version. A different required version makes the
    // runtime stale and leads to a new copy.
    bool const installed = manifest && manifest->install_mode == RuntimeInstallMode::ManagedBundle
        && manifest->runtime_version == m_runtime.required_runtime_version && path_exists(m_runtime.default_python_path())
        && path_exists(m_runtime.default_comfyui_main_path());
    if (installed) {
        app_log::info(kTargetRuntime, fmt::runtime(kInfoAlreadyInstalled), m_runtime.default_python_path().string(),
            m_runtime.default_comfyui_main_path().string());
        return {};
    }
    // Checked after the installed test, so a runtime that is already in place starts without a
    // bundle source.
    if (!m_runtime.bundle_source)
        return core::app_error(std::string(kErrorNoBundleSource));
    auto const bundle = config::resolve_app_relative_path(*m_runtime.bundle_source);
    if (!path_exists(bundle))
        return core::format_error(kErrorBundleSourceMissing, bundle.string());
    app_log::info(kTargetRuntime, fmt::runtime(kInfoInstalling), bundle.string());
    TRY_VOID(install_managed_runtime(bundle));
    app_log::info(kTargetRuntime, fmt::runtime(kInfoInstallCompleted));
    return {};
}

AppResult<void> RuntimeBootstrapper::install_managed_runtime(fs::path const& bundle) const
{
    // Order matters: a copy that fails returns before the manifest is saved, and pip.conf needs
    // the interpreter that the copy brings.
    TRY_VOID(copy_dir_contents(bundle, config::resolve_app_relative_path(m_runtime.runtime_root)));
    TRY_VOID(versioning::save_manifest(m_runtime, RuntimeManifest::make(m_runtime, RuntimeInstallMode::ManagedBundle, bundle.string())));
    // Uses the default installer settings, not those of the user. A caller that has the user's
    // settings configures the mirror again afterwards.
    return pip_mirror::configure_runtime_pip_mirror(m_runtime, config::InstallerConfig::defaults());
}

} // namespace velmora::infra::runtime::bootstrap
