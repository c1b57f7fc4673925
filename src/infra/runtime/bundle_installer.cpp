/*
 * Downloads a runtime bundle, unpacks it in a staging folder, finds the folder that holds the real
 * bundle and has the bootstrapper copy it into the runtime root. A background job runs these steps
 * and reports through a mutex-guarded progress record, which other threads read as snapshots and
 * which also refuses a second start while one is running. Free space is checked before the body is
 * stored and again before unpacking. The archive and the staging folder are temporary and are
 * removed whether the installation succeeds or fails.
 */
#include "infra/runtime/bundle_installer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <sys/stat.h>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/archive/archive.h"
#include "infra/archive/seven_zip.h"
#include "infra/atomic_file.h"
#include "infra/config/app_paths.h"
#include "infra/http_client.h"
#include "infra/http_status_text.h"
#include "infra/pip_mirror.h"
#include "infra/runtime/bootstrap.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::infra::runtime::bundle_installer {

namespace fs = std::filesystem;
using core::AppResult;
using namespace std::chrono_literals;

namespace {

// One hour for the whole transfer, not for a single read.
constexpr auto kDownloadTimeout = 3600s;
constexpr std::size_t kBlockSize = 256 * 1024;
// Levels of folders below staging that the deep search tests for a bundle.
constexpr int kMaxSearchDepth = 4;
constexpr std::array<std::string_view, 4> kIgnoredSubdirs {".git", ".github", "__MACOSX", ".DS_Store"};

bool is_http_url(std::string_view url)
{
    auto const lowered = core::ascii_lowercase(url.substr(0, 8));
    return lowered.starts_with("http://") || lowered.starts_with("https://");
}

// Follows links, so a "python" that links to a versioned binary passes. An error counts as no
// file.
bool is_file(fs::path const& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The device number tells whether two paths share one file system and so draw on the same free
// space.
struct FreeSpace {
    std::uint64_t available;
    dev_t device;
};

// The room this user has on the file system that holds `path`, or would
// hold it once created.
AppResult<FreeSpace> free_space_at(fs::path path)
{
    std::error_code error;
    // Space can be queried only for a path that exists, so this climbs to the nearest existing
    // ancestor: with only "/data" present, "/data/runtime/new" is measured at "/data". The second
    // test ends the climb at the root.
    while (!fs::exists(fs::symlink_status(path, error)) && path.has_relative_path())
        path = path.parent_path();
    auto const space = fs::space(path, error);
    if (error)
        return core::format_error(kErrorBundleWrite, error.message());
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return core::format_error(kErrorBundleWrite, std::error_code(errno, std::generic_category()).message());
    return FreeSpace {space.available, status.st_dev};
}

// An exact fit passes; the message names the folder, the bytes needed and the bytes available.
AppResult<void> check_room(fs::path const& folder, FreeSpace const& space, std::uint64_t needed)
{
    if (needed > space.available)
        return core::format_error(kErrorNotEnoughSpace, folder.string(), needed, space.available);
    return {};
}

// An archive of unknown length is let through: a full disk then ends its
// download.
AppResult<void> check_room_for_download(fs::path const& folder, std::optional<std::uint64_t> announced)
{
    if (!announced)
        return {};
    return check_room(folder, TRY(free_space_at(folder)), *announced);
}

// The bundle is unpacked into the staging folder, then copied into the
// runtime root: both copies must fit.
AppResult<void> check_room_for_install(fs::path const& staging, fs::path const& runtime_root, std::uint64_t expanded)
{
    auto const staging_space = TRY(free_space_at(staging));
    auto const runtime_space = TRY(free_space_at(runtime_root));
    // On one file system the two copies compete for the same space: 3 GB expanded need 6 GB there,
    // but 3 GB on each of two. The saturating sum keeps a huge size from wrapping round to a small
    // one that would pass.
    if (staging_space.device == runtime_space.device)
        return check_room(staging, staging_space, archive::saturating_add(expanded, expanded));
    TRY_VOID(check_room(staging, staging_space, expanded));
    return check_room(runtime_root, runtime_space, expanded);
}

// Streams the body into `archive`, which takes its name only once the whole
// announced length has arrived.
AppResult<void> download_archive(std::string const& url, fs::path const& archive, DownloadProgress& progress, std::stop_token const& stop)
{
    http::HttpProfile profile;
    profile.total_timeout = kDownloadTimeout;
    auto client = http::HttpClient::build(profile, kErrorCreateClient);
    if (!client)
        return std::unexpected(client.error());
    // The working file is made in the archive's own folder, so giving it the final name does not
    // move data between file systems.
    auto pending = atomic_file::PendingFile::create_in(archive.parent_path());
    if (!pending)
        return core::format_error(kErrorCreateArchive, archive.string(), pending.error().message);

    // The callbacks can answer only Continue or Abort, so they leave the reason for an abort in
    // these variables, which are read after the transfer returns.
    std::optional<std::uint64_t> announced;
    std::optional<int> refused_status;
    std::optional<core::AppError> no_room;
    std::optional<std::string> write_error;
    std::uint64_t received = 0;
    auto head = [&](http::StreamHead const& response) {
        // Stops before the body, so the text of an error page is not stored as an archive.
        if (!http::is_success_status(response.status)) {
            refused_status = response.status;
            return http::StreamControl::Abort;
        }
        announced = response.content_length;
        if (auto room = check_room_for_download(archive.parent_path(), announced); !room) {
            no_room = room.error();
            return http::StreamControl::Abort;
        }
        return http::StreamControl::Continue;
    };
    auto body = [&](std::string_view chunk) {
        // The library hands over at most its own buffer; split to our block size.
        for (std::size_t offset = 0; offset < chunk.size(); offset += kBlockSize) {
            // The last block may be shorter: a chunk of 600 KiB is written as 256, 256 and 88 KiB.
            auto const block = chunk.substr(offset, kBlockSize);
            if (auto written = pending->write(block); !written) {
                write_error = written.error().message;
                return http::StreamControl::Abort;
            }
            received += block.size();
            // Without a length, or with a length of zero, there is nothing to divide by and the
            // percentage stays as it was.
            if (announced && *announced > 0) {
                // 50 of 200 bytes give 25. The cap at 99 leaves 100 to the phases that follow the
                // download.
                auto const percent = std::min(99.0, static_cast<double>(received) / static_cast<double>(*announced) * 100.0);
                progress.update(kPhaseDownloading, percent, kMessageDownloading);
            }
        }
        return http::StreamControl::Continue;
    };
    auto response = client->send_streaming({.method = http::HttpMethod::Get, .url = url, .stop = stop}, head, body);
    // The recorded reasons are tested before the response, because an abort from a callback may
    // also surface as a failed response with a less useful message.
    if (refused_status)
        return core::format_error(kErrorDownloadHttp, http::status_line_text(*refused_status));
    if (no_room)
        return std::unexpected(*no_room);
    if (write_error)
        return core::format_error(kErrorBundleWrite, *write_error);
    // Bytes already received mean that the connection broke midway; none mean that the download
    // did not get going.
    if (!response)
        return core::format_error(received > 0 ? kErrorDownloadInterrupted : kErrorDownloadFailed, response.error().message);
    if (!http::is_success_status(response->status))
        return core::format_error(kErrorDownloadHttp, http::status_line_text(response->status));
    // Falls back to the header of the finished response when the head gave no length. Text that is
    // not a number leaves the length unknown.
    if (auto length = response->header("content-length"); !announced && length)
        announced = core::parse_unsigned_decimal(core::trim_unicode(*length));
    // A body that ended early is refused before the archive gets its name. With no known length
    // this test cannot be made.
    if (announced && received != *announced)
        return core::format_error(kErrorIncompleteBody, received, *announced);
    if (auto placed = pending->replace(archive); !placed)
        return core::format_error(kErrorBundleWrite, placed.error().message);
    return {};
}

AppResult<void> reset_staging(fs::path const& staging)
{
    std::error_code error;
    // Looks at the entry itself, so even a link with a missing target is found and removed. For a
    // link, remove_all deletes the link and not what it points to.
    if (fs::exists(fs::symlink_status(staging, error))) {
        fs::remove_all(staging, error);
        if (error)
            return core::format_error(kErrorResetStaging, error.message());
    }
    fs::create_directories(staging, error);
    if (error)
        return core::format_error(kErrorCreateStaging, error.message());
    return {};
}

// The two expected paths go to the log, while the caller gets a general message without them. The
// return type converts to a failed result of any value type.
std::unexpected<core::AppError> layout_error(fs::path const& folder, config::RuntimeConfig const& runtime)
{
    app_log::error(kTargetRuntime, fmt::runtime(kErrorLogLayoutInvalid), expected_python_path(folder, runtime).string(),
        (folder / "comfyui" / "main.py").string());
    return core::app_error(std::string(kErrorLayoutInvalid));
}

// Each miss is logged as an error even when the search goes on to another folder, so such a log
// entry does not by itself mean that the installation failed.
bool is_bundle_root(fs::path const& folder, config::RuntimeConfig const& runtime)
{
    if (validate_bundle_layout(folder, runtime))
        return true;
    (void)layout_error(folder, runtime); // logs the miss
    return false;
}

} // namespace

// These are the phases in which begin_run refuses another start. Any other phase, such as failed
// or completed, allows one.
bool RuntimeBundleDownloadProgress::in_progress() const
{
    return phase == kPhaseDownloading || phase == kPhaseExtracting || phase == kPhaseInstalling;
}

// Returns a copy made under the lock, so the phase, percentage and message all come from the same
// update.
RuntimeBundleDownloadProgress DownloadProgress::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

void DownloadProgress::update(std::string_view phase, std::optional<double> percent, std::string_view message)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole record, which also clears an error left by an earlier run.
    m_value = {std::string(phase), percent, std::string(message), std::nullopt};
}

// The test and the change to the downloading phase share one lock, so of two simultaneous starts
// just one gets through.
AppResult<void> DownloadProgress::begin_run()
{
    std::lock_guard lock(m_mutex);
    if (m_value.in_progress())
        return core::app_error(std::string(kErrorAlreadyInProgress));
    m_value = {std::string(kPhaseDownloading), 0.0, std::string(kMessageConnecting), std::nullopt};
    return {};
}

// Leaves the percentage alone, so the record still shows how far the run got.
void DownloadProgress::fail(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_value.phase = kPhaseFailed;
    m_value.message = kMessageInstallFailed;
    m_value.error = std::move(error);
}

DownloadProgressHandle new_download_progress_handle() { return std::make_shared<DownloadProgress>(); }

// Returns as soon as the job has been started. An error returned here means that no job runs; a
// later failure shows up in the progress record.
AppResult<void> start_bundle_download(
    background::JobGroup const& jobs, config::AppConfig config, DownloadProgressHandle progress, std::string url, fs::path local_folder)
{
    // Claims the record before the job exists, so a second call is refused even if the first job
    // has not begun to run.
    TRY_VOID(progress->begin_run());
    // The job outlives this call and therefore owns its values. The progress handle is copied
    // rather than moved, because it is needed below if the start fails.
    auto spawned = jobs.start(
        [config = std::move(config), progress, url = std::move(url), local_folder = std::move(local_folder)](std::stop_token stop) {
            if (auto run = download_and_install_bundle(config, *progress, url, local_folder, stop); !run)
                progress->fail(run.error().message);
        });
    if (!spawned) {
        // Nothing runs, so the record must not keep refusing new starts.
        auto error = fmt::format(fmt::runtime(kErrorSpawnDownloadThread), spawned.error().message);
        progress->fail(error);
        return core::app_error(std::move(error));
    }
    return {};
}

// Runs every step on the calling thread. A failure is returned but not entered in the progress
// record; the job in start_bundle_download does that.
AppResult<void> download_and_install_bundle(config::AppConfig const& config, DownloadProgress& progress, std::string const& url,
    fs::path const& local_folder, std::stop_token const& stop)
{
    std::error_code error;
    fs::create_directories(local_folder, error);
    if (error)
        return core::format_error(kErrorCreateLocalDir, error.message());
    auto const kind = archive::download_archive_extension_from_url(url);
    auto const archive_path = local_folder / fmt::format(fmt::runtime(kBundleArchiveName), kind);
    auto const staging = local_folder / kStagingFolder;
    // Called on the spot, so an early return from any step ends up in this variable instead of
    // leaving the function, and the clean-up below runs on both outcomes.
    auto installed = [&]() -> AppResult<void> {
        // Files left by an interrupted run would otherwise mix with the new bundle and could be
        // taken for its root.
        TRY_VOID(reset_staging(staging));

        progress.update(kPhaseDownloading, 0.0, kMessageDownloading);
        if (!is_http_url(url))
            return core::app_error(std::string(kErrorUnsupportedScheme));
        TRY_VOID(download_archive(url, archive_path, progress, stop));
        if (kind == "7z")
            TRY_VOID(seven_zip::validate_7z_archive(archive_path));

        progress.update(kPhaseExtracting, 100.0, kMessageExtracting);
        // The size is worked out before anything is unpacked, so a lack of room is reported while
        // the disk is still untouched by the extraction.
        auto const expanded = TRY(archive::checked_expanded_size(archive_path, archive::kBundleLimits));
        TRY_VOID(check_room_for_install(staging, config::resolve_app_relative_path(config.runtime.runtime_root), expanded));
        TRY_VOID(archive::extract_archive_file(archive_path, staging, archive::kBundleLimits));
        auto const root = TRY(resolve_bundle_root(staging, config.runtime));

        progress.update(kPhaseInstalling, 100.0, kMessageInstalling);
        TRY_VOID(bootstrap::RuntimeBootstrapper(config.runtime).install_managed_runtime(root));
        // The install step has just written pip.conf from default settings; this second call
        // applies the user's, so it must come last.
        return pip_mirror::configure_runtime_pip_mirror(config.runtime, config.installer);
    }();
    // Kept neither after an install nor after a failure, which may have
    // filled the disk.
    remove_download_leftovers(archive_path, staging);
    if (!installed)
        return installed;
    // Reported after the clean-up, so a reader who sees the completed phase no longer competes
    // with the removal of the temporary files.
    progress.update(kPhaseCompleted, 100.0, kMessageCompleted);
    return {};
}

fs::path expected_python_path(fs::path const& folder, config::RuntimeConfig const& runtime)
{
    return folder / "envs" / runtime.env_name / "bin" / "python";
}

// Two files identify a bundle: the interpreter of the configured environment and ComfyUI's main
// script. A bundle built under another environment name therefore does not match.
bool validate_bundle_layout(fs::path const& folder, config::RuntimeConfig const& runtime)
{
    return is_file(expected_python_path(folder, runtime)) && is_file(folder / "comfyui" / "main.py");
}

AppResult<std::vector<fs::path>> immediate_bundle_subdirs(fs::path const& folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return core::format_error(kErrorListStaging, folder.string(), error.message());
    std::vector<fs::path> folders;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return core::format_error(kErrorListStagingEntry, folder.string(), error.message());
        auto const& path = entries->path();
        // Links to folders are not followed and so are left out, which keeps the search inside
        // staging and free of cycles.
        auto const status = fs::symlink_status(path, error);
        if (error)
            return core::format_error(kErrorStagingEntryType, path.string(), error.message());
        auto const name = path.filename().native();
        if (!fs::is_directory(status) || std::ranges::find(kIgnoredSubdirs, name) != kIgnoredSubdirs.end())
            continue;
        folders.push_back(path);
    }
    // A failed increment also ends the loop, so an error is looked for once more before the list
    // is trusted to be complete.
    if (error)
        return core::format_error(kErrorListStagingEntry, folder.string(), error.message());
    // Directory order is unspecified; sorting makes the choice among several matching folders
    // repeatable.
    std::ranges::sort(folders);
    return folders;
}

// Goes depth first: a child is tested, then its whole subtree, before the next sibling. An empty
// result means that nothing matched, while an error means that a folder could not be read.
AppResult<std::optional<fs::path>> find_bundle_root_in_subdirs(fs::path const& folder, config::RuntimeConfig const& runtime, int depth)
{
    // Starting at 0, calls with depths 0 to 3 list folders, so candidates lie one to four levels
    // below the first folder.
    if (depth >= kMaxSearchDepth)
        return std::optional<fs::path> {};
    for (auto const& child : TRY(immediate_bundle_subdirs(folder))) {
        if (is_bundle_root(child, runtime))
            return std::optional<fs::path>(child);
        if (auto found = TRY(find_bundle_root_in_subdirs(child, runtime, depth + 1)))
            return found;
    }
    return std::optional<fs::path> {};
}

// Tries the likeliest places first and takes the first match: staging itself, a direct child with
// the platform prefix, any direct child, then deeper folders.
AppResult<fs::path> resolve_bundle_root(fs::path const& staging, config::RuntimeConfig const& runtime)
{
    if (is_bundle_root(staging, runtime))
        return staging;
    auto const children = TRY(immediate_bundle_subdirs(staging));
    if (children.empty())
        return layout_error(staging, runtime);
    // A separate pass, so a matching platform wrapper wins over a matching sibling that sorts
    // before it.
    for (auto const& child : children) {
        auto const name = child.filename().string();
        if (core::is_valid_utf8(name) && name.starts_with(kPlatformWrapperPrefix) && is_bundle_root(child, runtime)) {
            app_log::info(kTargetRuntime, fmt::runtime(kInfoRootWrapper), child.string());
            return child;
        }
    }
    for (auto const& child : children) {
        if (is_bundle_root(child, runtime)) {
            app_log::info(kTargetRuntime, fmt::runtime(kInfoRootNested), child.string());
            return child;
        }
    }
    // The search starts again at staging and retests the direct children, but what it can add are
    // the levels below them.
    if (auto found = TRY(find_bundle_root_in_subdirs(staging, runtime, 0))) {
        app_log::info(kTargetRuntime, fmt::runtime(kInfoRootDeep), found->string());
        return *found;
    }
    return layout_error(staging, runtime);
}

// Problems are logged and not returned, because the outcome of the installation is already settled
// and a leftover file must not change it.
void remove_download_leftovers(fs::path const& archive, fs::path const& staging)
{
    std::error_code error;
    // A file that vanished between the two calls gives false without an error and causes no
    // warning.
    if (fs::is_regular_file(archive, error) && !fs::remove(archive, error) && error)
        app_log::warn(kTargetRuntime, fmt::runtime(kWarnRemoveArchive), archive.string(), error.message());
    if (fs::exists(staging, error)) {
        fs::remove_all(staging, error);
        if (error)
            app_log::warn(kTargetRuntime, fmt::runtime(kWarnRemoveStaging), staging.string(), error.message());
    }
}

// Looks for the two files and does not read the manifest, so a runtime of an outdated version
// still counts as installed here.
bool is_runtime_installed(config::RuntimeConfig const& runtime)
{
    return is_file(runtime.default_python_path()) && is_file(runtime.default_comfyui_main_path());
}

RuntimeSetupState evaluate_setup_state(config::RuntimeConfig const& runtime, bool setup_skipped, bool skip_guide,
    std::optional<std::string> download_url, DownloadProgress const& progress)
{
    RuntimeSetupState state;
    state.installed = is_runtime_installed(runtime);
    state.skipped = setup_skipped || skip_guide;
    // Must be read before the next line moves the address away. The prompt needs a missing
    // runtime, no skip of either kind and an address to download from.
    state.needs_prompt = !state.installed && !setup_skipped && !skip_guide && download_url.has_value();
    state.download_url = std::move(download_url);
    state.platform = fmt::format(fmt::runtime(kPlatformFormat), kPlatformProcessor);
    state.download_in_progress = progress.snapshot().in_progress();
    return state;
}

} // namespace velmora::infra::runtime::bundle_installer
