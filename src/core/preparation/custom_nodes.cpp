/*
 * Puts each requested custom node into its folder under the custom nodes root and then installs
 * the Python requirements it brings along. A node's sources are tried in order, each handled by
 * its type: a git clone, a downloaded archive, a local archive or a local folder. The first source
 * that works ends the search, while the messages of the failed ones are gathered for the final
 * error. Progress callbacks can fail too, and such a failure ends the current attempt like any
 * other.
 */
#include "core/preparation/custom_nodes.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/preparation/product_readiness.h"
#include "infra/child_process.h"
#include "infra/config/app_paths.h"
#include "infra/file_bytes.h"
#include "infra/runtime/python_deps.h"

namespace velmora::core::preparation {

namespace fs = std::filesystem;
using products::CustomNodeDependency;
using products::DownloadSource;

namespace {

// The format arrives as a parameter, so fmt cannot check it at compile time; a template with more
// placeholders than arguments throws when the line is built.
template <class... Args>
std::string line(std::string_view format, Args&&... args)
{
    return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

// git without prompts and without the ext:: transport, which runs commands.
infra::child_process::Command git(std::vector<std::string> arguments)
{
    // `-c` is an option of git itself and must stand before the subcommand, so the caller's
    // arguments are appended: "clone" becomes "git -c protocol.ext.allow=never clone".
    std::vector<std::string> full {"-c", "protocol.ext.allow=never"};
    full.insert(full.end(), std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
    return {"git", std::move(full), std::nullopt, {{"GIT_TERMINAL_PROMPT", "0"}}};
}

// Takes two templates because there are two ways to fail: `start_failure` gets the process error
// when git could not be run, `exit_failure` gets git's standard error when it ran and did not
// succeed.
AppResult<void> run_git(std::vector<std::string> arguments, std::string_view start_failure, std::string_view exit_failure)
{
    auto run = infra::child_process::run(git(std::move(arguments)));
    if (!run)
        return format_error(start_failure, run.error().message);
    if (!run->succeeded())
        return format_error(exit_failure, to_valid_utf8(run->standard_error));
    return {};
}

// False both when git cannot be started and when it starts but fails, which lets the caller give
// one plain message instead of a clone error.
bool git_available()
{
    auto run = infra::child_process::run(git({"--version"}));
    return run && run->succeeded();
}

// Replaces whatever stands at `folder` with a fresh clone and moves it to the requested ref.
// Progress has no total at first and ends as 1 of 1, as no byte counts are taken from git.
AppResult<void> clone_git_source(DownloadSource const& source, fs::path const& folder, DownloadProgress const& progress)
{
    TRY_VOID(progress(0, std::nullopt));
    // git would read a value that begins with a dash as an option. Both are tested, after
    // trimming, before the old folder is removed, so a refused source changes nothing on disk.
    for (auto const* text : {&source.value, source.ref ? &*source.ref : nullptr}) {
        if (text && trim_unicode(*text).starts_with('-'))
            return format_error(kGitOptionRefused, *text);
    }
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present. It has to go because git refuses to clone into a folder that is not empty;
    // remove_all deletes a link without following it.
    if (fs::exists(fs::symlink_status(folder, error))) {
        fs::remove_all(folder, error);
        if (error)
            return format_error(kClearGitTarget, error.message());
    }
    if (!git_available())
        return app_error(std::string(kGitUnavailable));
    fs::create_directories(folder.parent_path(), error);
    if (error)
        return format_error(kCreateGitTargetParent, error.message());
    std::vector<std::string> clone {"clone"};
    // A branch can be chosen while cloning; a tag or commit is checked out afterwards. A ref
    // without a type is ignored and the repository's default branch stays.
    if (source.ref_type == "branch" && source.ref) {
        clone.emplace_back("--branch");
        clone.push_back(*source.ref);
    }
    // After `--` git takes the address and the folder as operands, not as options.
    clone.insert(clone.end(), {"--", source.value, folder.string()});
    TRY_VOID(run_git(std::move(clone), kExecuteGitClone, kGitCloneFailed));
    if (source.ref_type && source.ref) {
        auto const& kind = *source.ref_type;
        // The prefix turns v1.2 into tags/v1.2, so a branch of the same name is not picked. The
        // closing `--` makes git read the ref as a revision rather than as a file path.
        if (kind == "tag")
            TRY_VOID(
                run_git({"-C", folder.string(), "checkout", "tags/" + *source.ref, "--"}, kExecuteGitTagCheckout, kGitTagCheckoutFailed));
        else if (kind == "commit")
            TRY_VOID(run_git({"-C", folder.string(), "checkout", *source.ref, "--"}, kExecuteGitCommitCheckout, kGitCommitCheckoutFailed));
        else if (kind != "branch")
            return format_error(kUnsupportedGitRefType, source.value, kind);
    }
    return progress(1, 1);
}

// Makes one attempt with one source, chosen by its type; an unknown type is an error like a failed
// download, so the caller goes on to the next source.
AppResult<void> install_from_source(
    DownloadSource const& source, fs::path const& folder, DownloadProgress const& progress, DownloadOptions const& options)
{
    if (source.type == "git")
        return clone_git_source(source, folder, progress);
    if (source.type == "direct") {
        auto const temporary = temporary_download_path(folder);
        TRY_VOID(download_to_file(source.value, temporary, progress, options));
        auto bytes = infra::read_file_bytes(temporary);
        std::error_code ignored;
        // Removed before the read result is judged, so the temporary file goes away whether or not
        // it could be read; a failed removal does not spoil the attempt.
        fs::remove(temporary, ignored);
        if (!bytes)
            return app_error(bytes.error().message);
        return extract_custom_node_archive(*bytes, source.value, folder);
    }
    if (source.type == "local_file") {
        auto const path = infra::config::resolve_app_relative_path(source.value);
        auto bytes = infra::read_file_bytes(path);
        if (!bytes)
            return format_error(kReadLocalCustomNodeArchive, bytes.error().message);
        TRY_VOID(progress(bytes->size(), bytes->size()));
        return extract_custom_node_archive(*bytes, path.string(), folder);
    }
    if (source.type == "local_dir") {
        TRY_VOID(copy_dir_recursive(infra::config::resolve_app_relative_path(source.value), folder));
        return progress(1, 1);
    }
    return format_error(kUnsupportedCustomNodeSource, source.type);
}

AppResult<void> install_node_requirements(
    infra::config::AppConfig const& config, CustomNodeDependency const& node, fs::path const& folder, PythonLog const& log)
{
    auto const requirements = folder / "requirements.txt";
    std::error_code error;
    // A node without a requirements file is complete as it is, which is logged and counted as
    // success.
    if (!fs::exists(fs::symlink_status(requirements, error))) {
        log(line(kLogNodeRequirementsSkipped, node.id));
        return {};
    }
    log(line(kLogNodeRequirementsInstalling, requirements.string()));
    TRY_VOID(infra::runtime::python_deps::install_node_requirements_file(config, requirements, [&log](std::string_view key) { log(key); }));
    log(line(kLogNodeRequirementsInstalled, node.id));
    return {};
}

AppResult<void> install_custom_node(infra::config::AppConfig const& config, CustomNodeDependency const& node, fs::path const& root,
    ProgressFor const& progress_for, PythonLog const& log, DownloadOptions const& options)
{
    // The folder name is the manifest's own or else the node's id, and it is checked before being
    // joined to the root, where files will be written and removed.
    auto const name = checked_manifest_name(node.target_dir_name.value_or(node.id));
    if (!name)
        return format_error(kInstallCustomNodeFailed, node.id, name.error().message);
    auto const folder = root / *name;
    // An empty source list also ends here, since none_of is true for it.
    if (std::ranges::none_of(node.sources, [](auto const& source) { return !trim_unicode(source.value).empty(); }))
        return format_error(kCustomNodeMissingSource, node.id);
    auto const progress = progress_for(node.id);
    std::vector<std::string> failures;
    bool installed = false;
    for (auto const& source : in_source_order(node.sources)) {
        auto attempt = install_from_source(source, folder, progress, options);
        if (attempt) {
            installed = true;
            break;
        }
        // Kept for the final error: if two sources fail with "a" and "b", the message ends in "a |
        // b".
        failures.push_back(attempt.error().message);
    }
    if (!installed) {
        std::error_code ignored;
        // Clears what the failed attempts left, so a half-written node is not found in the root at
        // the next start.
        fs::remove_all(folder, ignored);
        return format_error(kInstallCustomNodeFailed, node.id, fmt::join(failures, " | "));
    }
    return install_node_requirements(config, node, folder, log);
}

} // namespace

// The root folder is created even for an empty list, which then answers false. Nodes installed
// before a failing one stay in place.
AppResult<bool> install_custom_nodes(infra::config::AppConfig const& config, std::vector<CustomNodeDependency> const& nodes,
    std::vector<std::string> const& ids, ProgressFor const& progress_for, PythonLog const& log, DownloadOptions const& options)
{
    auto const root = custom_nodes_root(infra::config::resolve_app_relative_path(config.runtime.runtime_root));
    std::error_code error;
    fs::create_directories(root, error);
    if (error)
        return format_error(kCreateCustomNodesRoot, error.message());
    if (ids.empty())
        return false;
    for (auto const& id : ids) {
        // The first entry with the id is used if the manifest holds several.
        auto const node = std::ranges::find(nodes, id, &CustomNodeDependency::id);
        if (node == nodes.end())
            return format_error(kCustomNodeSpecNotFound, id);
        TRY_VOID(install_custom_node(config, *node, root, progress_for, log, options));
    }
    return true;
}

} // namespace velmora::core::preparation
