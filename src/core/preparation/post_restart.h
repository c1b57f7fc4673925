#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/preparation/preparation_manager.h"
#include "core/preparation/preparation_services.h"

// After a run restarted ComfyUI: whether every custom node of the product
// loaded, and the one repair of the nodes that did not.
namespace velmora::core::preparation {

inline constexpr std::string_view kLogNodeVerified = "nodeVerified:{}|{}";
inline constexpr std::string_view kLogInstallPythonForMissingClasses = "installPythonForMissingClasses:{}";
inline constexpr std::string_view kCustomNodeLoadFailed = "customNodeLoadFailed:{}|{}|{}|{}";
inline constexpr std::string_view kLogRepairingMissingNodes = "repairingMissingNodes:{}";
inline constexpr std::string_view kLogNodesRepaired = "nodesRepaired:{}";
inline constexpr std::string_view kMessageManagerRestarting = "managerRestarting";
inline constexpr std::string_view kLogManagerRepairDetail = "managerRepairDetail";

namespace prep_msg {

// node id | missing classes | ComfyUI's stderr log | the manager's import
// failures as compact JSON, or empty.
std::string custom_node_load_failed(
    std::string_view node_id, std::string_view missing_classes, std::string_view log_path, std::string_view details);

} // namespace prep_msg

// Success when every node that declares classes has all of them in the
// server's table. At the first broken node: installs the product's Python
// packages that still do not import (effective at the next restart), asks
// the node manager why its classes failed and answers the failure message.
[[nodiscard]] AppResult<void> verify_post_restart(PreparationServices const& services, std::string_view product_type);

// Shuts the runtime down and reinstalls the Python packages and every broken
// node; true when it did (the runtime is left stopped), false when nothing
// is broken.
[[nodiscard]] AppResult<bool> attempt_manager_repair(PreparationServices const& services, std::string_view product_type);

// The record says the runtime restarts after the repair.
void mark_manager_repair_started(ProductPreparationManager const& preparation, std::string_view product_type);

} // namespace velmora::core::preparation
