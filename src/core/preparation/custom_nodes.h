/*
 * Declares the installer of custom nodes together with the message templates it fills. The caller
 * passes the manifest's nodes and the ids wanted from them, and gets progress and log lines
 * through the callbacks while the work runs. Some templates are English sentences, others a key
 * followed by a colon and its arguments. Their placeholders are filled by position at run time, so
 * a changed text must keep their number and order.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/preparation/preparation_install.h"
#include "core/preparation/python_packages.h"
#include "infra/config/app_config.h"
#include "products/package_manifest.h"

// Installation of ComfyUI custom nodes from git, archives or folders, with
// each node's own Python requirements.
namespace velmora::core::preparation {

inline constexpr std::string_view kCreateCustomNodesRoot = "failed to create custom_nodes dir: {}";
inline constexpr std::string_view kCustomNodeSpecNotFound = "custom node spec not found: {}";
inline constexpr std::string_view kCustomNodeMissingSource = "customNodeMissingSource:{}";
// The node's id comes first, then the reason: a bad folder name or the joined messages of all its
// failed sources.
inline constexpr std::string_view kInstallCustomNodeFailed = "failed to install custom node {}: {}";
inline constexpr std::string_view kUnsupportedCustomNodeSource = "unsupported custom node source type: {}";
inline constexpr std::string_view kReadLocalCustomNodeArchive = "failed to read local custom node archive: {}";
inline constexpr std::string_view kClearGitTarget = "failed to clear existing git target: {}";
inline constexpr std::string_view kGitUnavailable = "git is not available on this system";
inline constexpr std::string_view kCreateGitTargetParent = "failed to create git target parent: {}";
// The git steps have templates in pairs: this kind is for a git that could not be run and carries
// the process error, the next kind for one that ran and failed and carries its standard error.
inline constexpr std::string_view kExecuteGitClone = "failed to execute git clone: {}";
inline constexpr std::string_view kGitCloneFailed = "git clone failed: {}";
inline constexpr std::string_view kExecuteGitTagCheckout = "failed to checkout git tag: {}";
inline constexpr std::string_view kGitTagCheckoutFailed = "git checkout tag failed: {}";
inline constexpr std::string_view kExecuteGitCommitCheckout = "failed to checkout git commit: {}";
inline constexpr std::string_view kGitCommitCheckoutFailed = "git checkout commit failed: {}";
// Takes the source's value first and the unknown ref type second.
inline constexpr std::string_view kUnsupportedGitRefType = "unsupported git refType for source {}: {}";
inline constexpr std::string_view kGitOptionRefused = "refused git argument starting with \"-\": {}";
inline constexpr std::string_view kLogNodeRequirementsSkipped = "nodeRequirementsSkipped:{}";
// Takes the path of the requirements file, while the lines for skipped and installed take the
// node's id.
inline constexpr std::string_view kLogNodeRequirementsInstalling = "nodeRequirementsInstalling:{}";
inline constexpr std::string_view kLogNodeRequirementsInstalled = "nodeRequirementsInstalled:{}";

// Installs the listed nodes in order, each from its first working source,
// then its requirements.txt; the first node that fails ends the operation.
// True when the list was not empty.
[[nodiscard]] AppResult<bool> install_custom_nodes(infra::config::AppConfig const& config,
    std::vector<products::CustomNodeDependency> const& nodes, std::vector<std::string> const& ids, ProgressFor const& progress_for,
    PythonLog const& log, DownloadOptions const& options = {});

} // namespace velmora::core::preparation
