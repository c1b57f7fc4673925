/*
 * Carries out the file commands: each one trims its text, checks it, and then hands the work to
 * the launcher, the file system or an infra helper. The checks come before any change on disk, and
 * a failed check answers with one of the fixed texts from the header. Where a lower layer fails,
 * its message is usually set into such a text. No state is kept between calls, so each command
 * looks at the disk afresh.
 */
#include "api/paths.h"

#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/library/workspace_library_root.h"
#include "infra/atomic_file.h"
#include "infra/numbered_path.h"

namespace velmora::api::paths {

namespace fs = std::filesystem;
using core::AppResult;
using infra::numbered_path::is_root_only;
using infra::numbered_path::without_trailing_separator;

namespace {

// Text of white space alone becomes an empty path, which the commands test for before they use it.
fs::path trimmed_path(std::string_view text) { return fs::path(std::string(core::trim_unicode(text))); }

// Writing replaces a link to a file by the file itself; writing where the
// link points keeps the link.
fs::path write_target(fs::path const& path)
{
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    auto resolved = fs::weakly_canonical(path, error);
    // A link that cannot be resolved falls back to the given path, so the write then replaces the
    // link itself.
    return error ? path : resolved;
}

} // namespace

bool is_http_url(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

AppResult<void> open_directory(infra::Launcher& launcher, OpenDirectoryPayload const& payload)
{
    auto const path = trimmed_path(payload.directory_path);
    std::error_code error;
    // The error_code overload gives false instead of throwing, so a folder that cannot be queried
    // gets the same answer as a missing one.
    if (path.empty() || !fs::is_directory(path, error))
        return core::app_error(std::string(kDirectoryUnavailable));
    if (auto opened = launcher.open_path(path); !opened)
        return core::format_error(kOpenDirectoryFailed, opened.error().message);
    return {};
}

AppResult<void> reveal_path_in_file_manager(infra::Launcher& launcher, RevealPathPayload const& payload)
{
    auto const path = trimmed_path(payload.file_path);
    if (path.empty() || !path_exists(path))
        return core::app_error(std::string(kFileUnavailable));
    if (auto revealed = launcher.reveal_path(path); !revealed)
        return core::format_error(kRevealPathFailed, revealed.error().message);
    return {};
}

AppResult<void> open_external_url(infra::Launcher& launcher, OpenExternalUrlPayload const& payload)
{
    auto const url = core::trim_unicode(payload.url);
    if (url.empty())
        return core::app_error(std::string(kUrlEmpty));
    if (!is_http_url(url))
        return core::app_error(std::string(kUrlNotHttp));
    if (auto opened = launcher.open_url(url); !opened)
        return core::format_error(kOpenBrowserFailed, opened.error().message);
    return {};
}

AppResult<void> save_binary_file(SaveBinaryFilePayload const& payload)
{
    // The trailing separator has to go first: the parent of "out/a.bin/" is "out/a.bin", which
    // would be created below as a folder where the file belongs.
    auto const path = without_trailing_separator(trimmed_path(payload.file_path));
    if (path.empty())
        return core::app_error(std::string(kFilePathEmpty));
    if (is_root_only(path))
        return core::app_error(std::string(kFilePathWithoutParent));
    // A bare name such as "a.bin" has an empty parent, so there is no folder to create.
    if (auto const parent = path.parent_path(); !parent.empty()) {
        std::error_code error;
        // The error is tested rather than the returned bool, because the call also returns false
        // when the folder already exists.
        fs::create_directories(parent, error);
        if (error)
            return core::format_error(kCreateDirectoryFailed, error.message());
    }
    if (auto written = infra::atomic_file::write_file(write_target(path), payload.bytes); !written)
        return core::format_error(kSaveFileFailed, written.error().message);
    return {};
}

AppResult<void> remove_file_if_exists(RemoveFileIfExistsPayload const& payload)
{
    auto const path = trimmed_path(payload.file_path);
    // Nothing to remove counts as success, and this comes before the folder check.
    if (path.empty())
        return {};
    // The check below asks whether a folder was given, not whether its text is blank, so a blank
    // folder is still checked as an empty path and does not lift the restriction.
    auto const folder = trimmed_path(payload.inside_folder.value_or(""));
    if (payload.inside_folder && !core::library::is_strictly_inside_folder(folder, path))
        return core::app_error(std::string(kFileOutsideFolder));
    std::error_code error;
    // The test follows a link while remove does not, so for a link to a file only the link goes
    // and its target stays.
    if (fs::is_regular_file(path, error))
        fs::remove(path, error); // a failure leaves the file; the command reports nothing
    return {};
}

AppResult<std::string> resolve_incremental_file_path(ResolveIncrementalFilePathPayload const& payload)
{
    auto const path = trimmed_path(payload.desired_path);
    if (path.empty())
        return core::app_error(std::string(kFilePathEmpty));
    return TRY(infra::numbered_path::first_free_path(path)).string();
}

AppResult<std::string> allocate_product_library_directory(
    infra::db::SettingsRepository const& settings, AllocateProductLibraryDirPayload const& payload)
{
    TRY(require_workspace_folder(settings));
    auto const library = TRY(core::library::ensure_workspace_library_root(settings, core::workspace_library_dirs::LibraryKind::Products));
    auto name = sanitize_folder_name(payload.product_title);
    if (name.empty())
        name = kUntitledProduct;

    // The first try is the bare name and later ones append the index: "Mug", "Mug2", "Mug3", up to
    // "Mug10000".
    for (int index = 1; index <= kLastProductDirectoryIndex; ++index) {
        auto candidate = library / (index == 1 ? name : fmt::format("{}{}", name, index));
        if (path_exists(candidate))
            continue;
        auto const created = create_new_folder(candidate);
        if (!created)
            return core::format_error(kCreateSaveDirectoryFailed, created.error().message());
        // The name may be taken between the check above and the creation, so only Created hands
        // the folder to this caller; any other outcome moves on to the next index.
        if (*created == NewFolder::Created)
            return candidate.string();
    }
    return core::app_error(std::string(kNoUniqueSaveDirectory));
}

} // namespace velmora::api::paths
