/*
 * Installs a product's workflow and model files by trying their sources in priority order, and
 * provides the archive unpacking and folder moves this needs. Each source is either a local file
 * or a direct download; content is written under a temporary name and renamed, or, for a workflow
 * archive, unpacked into the emptied target folder and then flattened until workspace.json sits at
 * its expected path. Failures of single sources are collected and joined into one error once none
 * has worked, whereas a cancellation is passed up unchanged at once. Nearly all folder code looks
 * at entries without following links, so that a link is not mistaken for the folder it points to.
 */
#include "core/preparation/preparation_install.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/preparation_progress.h"
#include "core/base/text.h"
#include "infra/config/app_paths.h"

namespace velmora::core::preparation {

namespace fs = std::filesystem;
using infra::archive::ArchiveFormat;

namespace {

std::string error_text(std::error_code const& error) { return error.message(); }

// {"a", "b"} with " | " gives "a | b". The separator depends on the output so far, so empty
// leading parts add none.
std::string join(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string out;
    for (auto const& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

std::string failures_text(std::vector<std::string> const& failures)
{
    // The list is empty when there were no sources or all of them had blank values, since blank
    // ones are skipped without being recorded.
    return failures.empty() ? std::string(kNoUsableSources) : join(failures, " | ");
}

// Returns the bare system message on failure; the callers put it into their own error text.
AppResult<std::string> read_whole_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return app_error(std::error_code(errno, std::generic_category()).message());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return app_error(std::error_code(errno, std::generic_category()).message());
    return bytes;
}

// Copies through the target's temporary name, so that an interrupted copy
// never counts as installed.
std::error_code copy_then_rename(fs::path const& source, fs::path const& target)
{
    auto const temporary = temporary_download_path(target);
    std::error_code error;
    // Overwriting lets a temporary file left by an earlier interrupted copy be reused instead of
    // blocking this one.
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(temporary, target, error);
    return error;
}

// Compares the spelling of the paths only, without touching the disk: "a/./b" equals "a/b", but a
// link and its destination count as different.
bool same_components(fs::path const& left, fs::path const& right) { return left.lexically_normal() == right.lexically_normal(); }

// The wrapper folders left empty above a flattened one, up to `folder`.
void remove_empty_wrappers(fs::path wrapper, fs::path const& folder)
{
    std::error_code error;
    // Climbs one parent at a time. For folder/a/b, where b has already been moved away, it starts
    // at a, removes it if empty and stops on reaching folder. A wrapper that still holds
    // something, or that cannot be read, ends the climb.
    while (!same_components(wrapper, folder) && wrapper.has_parent_path() && fs::is_empty(wrapper, error) && !error) {
        fs::remove(wrapper, error);
        wrapper = wrapper.parent_path();
    }
}

// Removes the workflow file and everything beside it; errors are ignored.
void clear_failed_workflow(fs::path const& target)
{
    std::error_code ignored;
    fs::remove(target, ignored);
    (void)clear_directory_contents(target.parent_path());
}

AppResult<void> install_workflow_from(products::DownloadSource const& source, fs::path const& target, std::string const& label,
    ProgressFor const& progress_for, DownloadOptions const& options)
{
    auto const value = std::string(trim_unicode(source.value));
    // A local source is read completely before the target is touched, so an unreadable file leaves
    // the target folder as it was.
    if (source.type == "local_file") {
        auto const path = infra::config::resolve_app_relative_path(value);
        auto bytes = read_whole_file(path);
        if (!bytes)
            return format_error(kReadLocalWorkflow, bytes.error().message);
        // Reported as complete before anything is written, so an error from the callback, such as
        // a cancellation, still prevents the installation.
        TRY_VOID(progress_for(label)(bytes->size(), bytes->size()));
        // The result is used only as a yes or no: an error here means that the file is not an
        // archive and its bytes are the workflow itself.
        if (archive_format_from_hint(path.string()))
            return extract_workflow_archive(*bytes, path.string(), target);
        return write_workflow_file(*bytes, target);
    }
    if (source.type == "direct") {
        auto const temporary = temporary_download_path(target);
        TRY_VOID(download_to_file(value, temporary, progress_for(label), options));
        if (!archive_format_from_hint(source.value)) {
            std::error_code error;
            // A plain workflow file needs no unpacking, so the finished download simply takes the
            // target's name.
            fs::rename(temporary, target, error);
            if (error)
                return format_error(kFinalizeWorkflowTarget, error_text(error));
            return {};
        }
        // The archive must be in memory before extraction, because its temporary file lies in the
        // very folder that extraction empties. It is removed whether or not the read succeeded.
        auto bytes = read_whole_file(temporary);
        std::error_code ignored;
        fs::remove(temporary, ignored);
        if (!bytes)
            return format_error(kReadLocalWorkflow, bytes.error().message);
        return extract_workflow_archive(*bytes, source.value, target);
    }
    return format_error(kUnsupportedWorkflowSource, source.type);
}

AppResult<void> install_model_from(products::DownloadSource const& source, fs::path const& target, std::string const& label,
    std::string const& id, ProgressFor const& progress_for, DownloadOptions const& options)
{
    auto const value = std::string(trim_unicode(source.value));
    if (source.type == "local_file") {
        auto const path = infra::config::resolve_app_relative_path(value);
        std::error_code error;
        // On failure file_size gives no usable number, so 1 stands in for the progress report; the
        // copy below then decides whether the source really works.
        auto size = fs::file_size(path, error);
        if (error)
            size = 1;
        fs::create_directories(target.parent_path(), error);
        if (error)
            return format_error(kCreateTargetDir, error_text(error));
        // The returned error code converts to true on failure, so this branch is the failing case.
        if (auto copied = copy_then_rename(path, target))
            return format_error(kCopyLocalModel, error_text(copied));
        // Progress comes once, after the file is in place, and whatever the callback returns
        // becomes the result of this source. It is requested by the model's id, while error texts
        // use the label.
        return progress_for(id)(size, size);
    }
    if (source.type == "direct")
        return download_and_install(value, target, progress_for(id), options);
    return format_error(kUnsupportedModelSource, label, source.type);
}

} // namespace

AppResult<ArchiveFormat> archive_format_from_hint(std::string_view hint)
{
    // Without a "?" find returns npos and the whole hint is kept. "pack.7Z?v=2" is cut to
    // "pack.7Z", whose extension in lower case is ".7z".
    auto const path = hint.substr(0, hint.find('?'));
    auto const extension = ascii_lowercase(fs::path(std::string(path)).extension().string());
    if (extension == ".zip")
        return ArchiveFormat::Zip;
    if (extension == ".7z")
        return ArchiveFormat::SevenZip;
    return app_error(std::string(kArchiveFormatUnsupported));
}

AppResult<fs::path> checked_manifest_name(std::string_view name)
{
    fs::path const path(std::string(trim_unicode(name)));
    // Joining a rooted path with operator/ would discard the folder on its left, so rooted names
    // are refused along with empty ones.
    bool unsafe = path.empty() || path.is_absolute() || path.has_root_path() || path == ".";
    // Compares whole components: "a/../b" is refused, while "a..b" passes because the dots are
    // only part of a name.
    for (auto const& part : path)
        unsafe = unsafe || part == "..";
    if (unsafe)
        return format_error(kUnsafeManifestName, name);
    return path;
}

AppResult<fs::path> installed_workflow_path(InstallRoots const& roots, std::string_view source_entry)
{
    // An entry "demo" gives data_root/product-packages/demo/workspace.json. An entry with several
    // components gives nested folders. Each workflow thus has a folder of its own, which the
    // cleaning steps rely on when they empty it.
    return roots.data_root / "product-packages" / TRY(checked_manifest_name(source_entry)) / kWorkflowFileName;
}

AppResult<void> write_workflow_file(std::string_view bytes, fs::path const& target)
{
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return format_error(kCreateWorkflowTargetDir, error_text(error));
    auto const temporary = temporary_download_path(target);
    {
        // The inner scope closes the stream before the rename below, so the file is complete and
        // no longer open when it takes its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return format_error(kCreateWorkflowTarget, std::error_code(errno, std::generic_category()).message());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Writes are buffered, so a full disk may show only on flushing; without this the check
        // below could pass and a truncated file would be renamed into place.
        out.flush();
        if (!out)
            return format_error(kWriteWorkflowTarget, std::error_code(errno, std::generic_category()).message());
    }
    fs::rename(temporary, target, error);
    if (error)
        return format_error(kFinalizeWorkflowTarget, error_text(error));
    return {};
}

AppResult<void> extract_workflow_archive(std::string_view bytes, std::string_view hint, fs::path const& target)
{
    // The format and the parent folder are checked before anything is cleared, so an unsupported
    // hint does not cost the existing contents.
    auto const format = TRY(archive_format_from_hint(hint));
    if (!target.has_parent_path())
        return app_error(std::string(kWorkflowTargetWithoutParent));
    auto const folder = target.parent_path();
    // Everything in the target's folder goes, not just the workflow file, so files of an earlier
    // installation cannot mix with the new ones. The bytes passed in must therefore not depend on
    // a file in that folder.
    TRY_VOID(clear_directory_contents(folder));
    TRY_VOID(infra::archive::extract_archive_bytes(bytes, format, folder, infra::archive::kWorkflowLimits));
    return normalize_workflow_installation(target);
}

AppResult<void> normalize_workflow_installation(fs::path const& target)
{
    std::error_code error;
    // The link status makes any entry at the target count as present, even a link whose
    // destination is missing. If one is there, the layout is already right.
    if (fs::exists(fs::symlink_status(target, error)))
        return {};
    if (!target.has_parent_path())
        return app_error(std::string(kWorkflowTargetWithoutParent));
    auto const folder = target.parent_path();
    auto const found = find_named_file(folder);
    if (!found)
        return app_error(std::string(kWorkflowWithoutWorkspaceJson));
    // With folder/a/b/workspace.json, the contents of b move up into folder and b is removed; a is
    // then removed too if nothing else is left in it. If the file already lies directly in folder,
    // there is nothing to move.
    if (!same_components(found->parent_path(), folder)) {
        TRY_VOID(move_directory_contents(found->parent_path(), folder));
        remove_empty_wrappers(found->parent_path().parent_path(), folder);
    }
    if (fs::exists(fs::symlink_status(target, error)))
        return {};
    // Reached when the target is still absent, for instance because its name is not
    // workspace.json. The file is searched for again, as the move may have changed its path, and
    // copied to the target name.
    auto const again = find_named_file(folder);
    if (!again)
        return app_error(std::string(kWorkflowLayoutFailed));
    if (!same_components(*again, target)) {
        fs::copy_file(*again, target, fs::copy_options::overwrite_existing, error);
        if (error)
            return format_error(kWorkflowJsonCopyFailed, error_text(error));
    }
    return {};
}

AppResult<void> extract_custom_node_archive(std::string_view bytes, std::string_view hint, fs::path const& folder)
{
    // Resolved first, so that an unsupported hint leaves an existing folder untouched.
    auto const format = TRY(archive_format_from_hint(hint));
    std::error_code error;
    // Looking at the link status means that a link in the folder's place is itself removed, along
    // with the case of a plain file, and a real folder is created below.
    if (fs::exists(fs::symlink_status(folder, error))) {
        fs::remove_all(folder, error);
        if (error)
            return format_error(kClearCustomNodeDir, error_text(error));
    }
    fs::create_directories(folder, error);
    if (error)
        return format_error(kCreateCustomNodeDir, error_text(error));
    TRY_VOID(infra::archive::extract_archive_bytes(bytes, format, folder, infra::archive::kCustomNodeLimits));
    return normalize_custom_node_installation(folder);
}

AppResult<void> normalize_custom_node_installation(fs::path const& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return format_error(kReadCustomNodeDir, error_text(error));
    std::vector<fs::path> entries;
    for (fs::directory_iterator end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // The size check comes first because front() on an empty list is undefined. An empty folder,
    // several entries or a single file all leave the layout as it is and count as success.
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries.front(), error)))
        return {};
    return move_directory_contents(entries.front(), folder);
}

std::optional<fs::path> find_named_file(fs::path const& root)
{
    // An explicit stack replaces recursion: the entry pushed last is visited first, which gives a
    // depth-first search. Directory order is unspecified, so with several matches the one returned
    // is not fixed.
    std::vector<fs::path> pending {root};
    while (!pending.empty()) {
        auto const path = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // An entry whose status cannot be read is skipped rather than reported, so the search goes
        // on with the rest. The link status keeps links out of both branches below.
        auto const status = fs::symlink_status(path, error);
        if (error)
            continue;
        if (fs::is_directory(status)) {
            for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
                pending.push_back(it->path());
        } else if (fs::is_regular_file(status) && path.filename() == kWorkflowFileName) {
            return path;
        }
    }
    return std::nullopt;
}

AppResult<void> copy_dir_recursive(fs::path const& source, fs::path const& destination)
{
    std::error_code error;
    if (!fs::exists(source, error))
        return format_error(kCopySourceMissing, source.string());
    // An existing destination is no error: the trees are merged, files of the same name are
    // overwritten and other files stay.
    fs::create_directories(destination, error);
    if (error)
        return format_error(kCreateDestinationDir, error_text(error));
    fs::directory_iterator it(source, error);
    if (error)
        return format_error(kReadSourceDir, error_text(error));
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return format_error(kReadSourceDir, error_text(error));
        auto const target = destination / it->path().filename();
        // Only real folders are descended into, so a link that points back up the tree cannot
        // cause endless recursion. Links go on to copy_file, which follows a link to a regular
        // file and copies its contents.
        if (fs::is_directory(fs::symlink_status(it->path(), error))) {
            TRY_VOID(copy_dir_recursive(it->path(), target));
            continue;
        }
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
        if (error)
            return format_error(kCopySourceEntry, error_text(error));
    }
    return {};
}

AppResult<void> move_directory_contents(fs::path const& source, fs::path const& destination)
{
    std::error_code error;
    fs::directory_iterator it(source, error);
    if (error)
        return format_error(kReadMoveSource, error_text(error));
    // The paths are gathered before any change, because the loop below removes entries and it is
    // unspecified whether a running directory iteration notices that.
    std::vector<fs::path> entries;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return format_error(kReadMoveSource, error_text(error));
        entries.push_back(it->path());
    }
    for (auto const& entry : entries) {
        auto const status = fs::symlink_status(entry, error);
        if (error)
            return format_error(kStatMoveEntry, error_text(error));
        auto const target = destination / entry.filename();
        if (fs::is_directory(status)) {
            // A folder is copied and then removed instead of renamed, so it can merge into one of
            // the same name that already has contents. The original goes only after the whole copy
            // has succeeded.
            TRY_VOID(copy_dir_recursive(entry, target));
            fs::remove_all(entry, error);
            if (error)
                return format_error(kRemoveNestedDir, error_text(error));
            continue;
        }
        // A link is moved as the link itself, never through it.
        fs::remove(target, error);
        // Creating a link fails if the name is taken, which is why the old target is removed
        // first. An error from that removal is overwritten by the result of this copy, which is
        // the one that counts.
        fs::copy(entry, target, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, error);
        if (error)
            return format_error(kFlattenFile, error_text(error));
        fs::remove(entry, error);
        if (error)
            return format_error(kRemoveNestedFile, error_text(error));
    }
    // The source folder itself no longer exists after success, so callers must continue from its
    // parent.
    fs::remove_all(source, error);
    if (error)
        return format_error(kRemoveWrapperDir, error_text(error));
    return {};
}

AppResult<void> clear_directory_contents(fs::path const& folder)
{
    std::error_code error;
    // A missing folder already counts as empty, so clearing succeeds.
    if (!fs::exists(fs::symlink_status(folder, error)))
        return {};
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, error);
    if (error)
        return format_error(kReadDirectory, folder.string(), error_text(error));
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return format_error(kReadDirectory, folder.string(), error_text(error));
        entries.push_back(it->path());
    }
    for (auto const& entry : entries) {
        // remove_all unlinks a link without descending through it.
        bool const is_folder = fs::is_directory(fs::symlink_status(entry, error));
        // The kind of entry is read before this call because it is gone afterwards; it only
        // selects the error text. The first entry that cannot be removed ends the clearing and
        // leaves the later ones in place.
        fs::remove_all(entry, error);
        if (error)
            return format_error(is_folder ? kRemoveDir : kRemoveFile, entry.string(), error_text(error));
    }
    return {};
}

AppResult<void> install_workflow(
    InstallRoots const& roots, products::WorkflowSpec const& spec, ProgressFor const& progress_for, DownloadOptions const& options)
{
    // A refused name returns here, before any folder is created or cleared.
    auto const target = TRY(installed_workflow_path(roots, spec.source_entry));
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        clear_failed_workflow(target);
        return format_error(kCreateWorkflowTargetDir, error_text(error));
    }
    std::vector<std::string> failures;
    // The first source that works ends the step. Blank values are passed over without a failure
    // entry.
    for (auto const& source : in_source_order(spec.sources)) {
        auto const value = std::string(trim_unicode(source.value));
        if (value.empty())
            continue;
        auto installed = install_workflow_from(source, target, spec.id, progress_for, options);
        if (installed)
            return {};
        // Returned unwrapped so that the caller can still recognise the cancellation by its
        // message; the folder is cleared first, which also removes a partial download.
        if (installed.error().message == kPreparationCanceled) {
            clear_failed_workflow(target);
            return installed;
        }
        // Each failure carries its source, so two of them read "[first] reason | [second] reason"
        // in the final message.
        failures.push_back(fmt::format(fmt::runtime(kSourceFailure), value, installed.error().message));
    }
    // Empties the whole workflow folder, including anything an earlier installation had there, so
    // a failed step leaves no half-installed workflow behind.
    clear_failed_workflow(target);
    return format_error(kInstallWorkflowFailed, failures_text(failures));
}

AppResult<void> install_models(InstallRoots const& roots, std::vector<products::ModelDependency> const& models,
    std::vector<std::string> const& missing_ids, ProgressFor const& progress_for, DownloadOptions const& options)
{
    // Models are handled one after another and each is looked up and checked only when its turn
    // comes. Models installed before a failing one therefore stay, and an empty list of ids
    // succeeds at once.
    for (auto const& id : missing_ids) {
        auto const found = std::ranges::find(models, id, &products::ModelDependency::id);
        if (found == models.end())
            return format_error(kModelSpecNotFound, id);
        if (trim_unicode(found->path).empty())
            return format_error(kModelWithoutPath, id);
        // The manifest path may have several components, such as "checkpoints/x.safetensors", and
        // keeps them below the models folder.
        auto const target = roots.runtime_root / "comfyui" / "models" / TRY(checked_manifest_name(found->path));
        auto const label = fmt::format(fmt::runtime(kModelLabel), id);
        std::vector<std::string> failures;
        bool installed = false;
        for (auto const& source : in_source_order(found->sources)) {
            if (trim_unicode(source.value).empty())
                continue;
            auto attempt = install_model_from(source, target, label, id, progress_for, options);
            if (attempt) {
                installed = true;
                break;
            }
            // A cancellation tries no further source.
            if (attempt.error().message == kPreparationCanceled)
                return attempt;
            // Only the message is kept here, without the source's value as in the workflow step.
            failures.push_back(attempt.error().message);
        }
        if (!installed) {
            // Removes just this model's target file and ignores errors, since the file may never
            // have been created; the collected failures are what the caller gets to see.
            std::error_code ignored;
            fs::remove(target, ignored);
            return format_error(kInstallItemFailed, label, failures_text(failures));
        }
    }
    return {};
}

} // namespace velmora::core::preparation
