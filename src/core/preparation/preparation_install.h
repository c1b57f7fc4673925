#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/preparation/preparation_download.h"
#include "infra/archive/archive.h"
#include "products/package_manifest.h"

// Installation of a product's workflow file and model files from their
// download sources, and the folder operations behind it.
namespace velmora::core::preparation {

inline constexpr std::string_view kArchiveFormatUnsupported = "archiveFormatUnsupported";
inline constexpr std::string_view kUnsafeManifestName = "unsafe name from the package manifest: {}";
inline constexpr std::string_view kWorkflowTargetWithoutParent = "failed to resolve workflow target directory";
inline constexpr std::string_view kCreateWorkflowTargetDir = "failed to create workflow target dir: {}";
inline constexpr std::string_view kCreateWorkflowTarget = "failed to create workflow target: {}";
inline constexpr std::string_view kWriteWorkflowTarget = "failed to write workflow target: {}";
inline constexpr std::string_view kFinalizeWorkflowTarget = "failed to finalize workflow target: {}";
inline constexpr std::string_view kWorkflowWithoutWorkspaceJson = "workflow archive does not contain workspace.json";
inline constexpr std::string_view kWorkflowLayoutFailed = "failed to normalize workflow archive layout";
inline constexpr std::string_view kWorkflowJsonCopyFailed = "failed to normalize workspace.json: {}";
inline constexpr std::string_view kReadLocalWorkflow = "failed to read local workflow source: {}";
inline constexpr std::string_view kUnsupportedWorkflowSource = "unsupported workflow source type: {}";
inline constexpr std::string_view kSourceFailure = "[{}] {}";
inline constexpr std::string_view kInstallWorkflowFailed = "failed to install workflow: {}";
inline constexpr std::string_view kNoUsableSources = "no usable sources configured";
inline constexpr std::string_view kModelSpecNotFound = "model spec not found: {}";
inline constexpr std::string_view kModelWithoutPath = "model {} is missing required path";
inline constexpr std::string_view kModelLabel = "model {}";
inline constexpr std::string_view kCopyLocalModel = "failed to copy local file source: {}";
inline constexpr std::string_view kUnsupportedModelSource = "unsupported source type for {}: {}";
inline constexpr std::string_view kInstallItemFailed = "failed to install {}: {}";
inline constexpr std::string_view kWorkflowFileName = "workspace.json";
inline constexpr std::string_view kClearCustomNodeDir = "failed to clear custom node target dir: {}";
inline constexpr std::string_view kCreateCustomNodeDir = "failed to create custom node target dir: {}";
inline constexpr std::string_view kReadCustomNodeDir = "failed to read custom node target dir: {}";
// Folder operations.
inline constexpr std::string_view kReadMoveSource = "failed to read workflow source dir: {}";
inline constexpr std::string_view kStatMoveEntry = "failed to stat workflow source entry: {}";
inline constexpr std::string_view kFlattenFile = "failed to flatten workflow file: {}";
inline constexpr std::string_view kRemoveNestedFile = "failed to remove nested workflow file: {}";
inline constexpr std::string_view kRemoveNestedDir = "failed to remove nested workflow dir: {}";
inline constexpr std::string_view kRemoveWrapperDir = "failed to remove nested workflow wrapper dir: {}";
inline constexpr std::string_view kCopySourceMissing = "source path does not exist: {}";
inline constexpr std::string_view kCreateDestinationDir = "failed to create destination dir: {}";
inline constexpr std::string_view kReadSourceDir = "failed to read source dir: {}";
inline constexpr std::string_view kCopySourceEntry = "failed to copy source entry: {}";
inline constexpr std::string_view kReadDirectory = "failed to read directory {}: {}";
inline constexpr std::string_view kRemoveDir = "failed to remove dir {}: {}";
inline constexpr std::string_view kRemoveFile = "failed to remove file {}: {}";

// Where a step's downloads report: a progress callback for an item label.
using ProgressFor = std::function<DownloadProgress(std::string const& label)>;

// The roots the steps install under, already resolved.
struct InstallRoots {
    std::filesystem::path data_root;
    std::filesystem::path runtime_root;
};

// "zip" or "7z" (any case) as the extension of the hint's last component,
// a query left out.
[[nodiscard]] AppResult<infra::archive::ArchiveFormat> archive_format_from_hint(std::string_view hint);

// A manifest name used below a fixed folder: refused when empty, absolute,
// "." or holding "..".
[[nodiscard]] AppResult<std::filesystem::path> checked_manifest_name(std::string_view name);

[[nodiscard]] AppResult<std::filesystem::path> installed_workflow_path(InstallRoots const& roots, std::string_view source_entry);

[[nodiscard]] AppResult<void> write_workflow_file(std::string_view bytes, std::filesystem::path const& target);
[[nodiscard]] AppResult<void> extract_workflow_archive(std::string_view bytes, std::string_view hint, std::filesystem::path const& target);
[[nodiscard]] AppResult<void> normalize_workflow_installation(std::filesystem::path const& target);

// Replaces a custom node's folder with the archive's contents, a single top
// folder flattened away.
[[nodiscard]] AppResult<void> extract_custom_node_archive(
    std::string_view bytes, std::string_view hint, std::filesystem::path const& folder);
// One entry that is a real folder (a link counts as a file) has its contents
// moved up; any other layout stays.
[[nodiscard]] AppResult<void> normalize_custom_node_installation(std::filesystem::path const& folder);

// The first regular file named workspace.json below `root`; links are
// neither followed nor matched.
std::optional<std::filesystem::path> find_named_file(std::filesystem::path const& root);
[[nodiscard]] AppResult<void> copy_dir_recursive(std::filesystem::path const& source, std::filesystem::path const& destination);
// Moves the entries of `source` into `destination`, then removes `source`.
[[nodiscard]] AppResult<void> move_directory_contents(std::filesystem::path const& source, std::filesystem::path const& destination);
// Empties a folder; links are removed, never followed.
[[nodiscard]] AppResult<void> clear_directory_contents(std::filesystem::path const& folder);

// The workflow step: the first source that works installs workspace.json.
[[nodiscard]] AppResult<void> install_workflow(
    InstallRoots const& roots, products::WorkflowSpec const& spec, ProgressFor const& progress_for, DownloadOptions const& options = {});
// The model step: each missing model from its first working source, in
// order; the first model that fails ends the step.
[[nodiscard]] AppResult<void> install_models(InstallRoots const& roots, std::vector<products::ModelDependency> const& models,
    std::vector<std::string> const& missing_ids, ProgressFor const& progress_for, DownloadOptions const& options = {});

} // namespace velmora::core::preparation
