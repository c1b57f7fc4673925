/*
 * Compares the node classes that a product's manifest declares with the table the running server
 * reports. One entry point checks the nodes and describes the first broken one, another reinstalls
 * all broken ones, and a third records that a restart follows. The check and the repair share one
 * loading step and both have nothing to do when the product has no local package. The repair needs
 * the server's table before it shuts the runtime down, and leaves starting it again to the caller.
 */
#include "core/preparation/post_restart.h"

#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/preparation/custom_nodes.h"
#include "infra/comfyui/comfyui_client.h"
#include "infra/config/app_paths.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::core::preparation {

namespace {

using products::CustomNodeDependency;

template <class... Args>
std::string line(std::string_view format, Args&&... args)
{
    return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

// The node's classes the table lacks, in the node's order.
std::vector<std::string> missing_classes(CustomNodeDependency const& node, nlohmann::json const& table)
{
    std::vector<std::string> missing;
    for (auto const& name : node.node_classes) {
        // A table that is not a JSON object counts as lacking every class, so an odd answer from
        // the server shows up as broken nodes.
        if (!table.is_object() || !table.contains(name))
            missing.push_back(name);
    }
    return missing;
}

// Owns both parts, so the loops below can hold references into them for as long as the loaded
// value lives.
struct LoadedTable {
    products::ProductPackageManifest package;
    nlohmann::json table;
};

// The product's package and the server's node-class table; none for a cloud
// product.
AppResult<std::optional<LoadedTable>> package_and_table(PreparationServices const& services, std::string_view product_type)
{
    // Without a local package the server is not asked for its table.
    auto package = TRY(services.local_package(product_type));
    if (!package)
        return std::nullopt;
    auto table = TRY(services.runtime->cached_object_info());
    return LoadedTable {std::move(*package), std::move(table)};
}

// Builds the path for display in the failure message; the log is not opened here.
std::string stderr_log_path(infra::config::AppConfig const& config)
{
    return (infra::config::resolve_app_relative_path(config.runtime.data_root) / "logs" / infra::runtime::kStderrLogName).string();
}

} // namespace

namespace prep_msg {

// For node n lacking A and B, with log path p and no details, the template gives
// "customNodeLoadFailed:n|A, B|p|", the last field being empty.
std::string custom_node_load_failed(
    std::string_view node_id, std::string_view missing_classes, std::string_view log_path, std::string_view details)
{
    return line(kCustomNodeLoadFailed, node_id, missing_classes, log_path, details);
}

} // namespace prep_msg

AppResult<void> verify_post_restart(PreparationServices const& services, std::string_view product_type)
{
    auto const loaded = TRY(package_and_table(services, product_type));
    if (!loaded)
        return {};
    // Created before the nodes are looked at, so an unusable address fails the check even when no
    // node is broken.
    auto const client = TRY(infra::comfyui::ComfyUiClient::create(services.config.comfyui_base_url));
    auto const log = services.log_for(product_type);
    for (auto const& node : loaded->package.dependencies.custom_nodes) {
        // A node that declares no classes offers nothing to compare and is passed over without a
        // log line.
        if (node.node_classes.empty())
            continue;
        auto const missing = missing_classes(node, loaded->table);
        if (missing.empty()) {
            log(line(kLogNodeVerified, node.id, fmt::join(node.node_classes, ", ")));
            continue;
        }
        auto const to_install = python_packages_to_install(services.config, loaded->package);
        // Installing packages here does not turn the result into a success: the table was read
        // earlier, and the failure below is returned either way.
        if (!to_install.empty()) {
            log(line(kLogInstallPythonForMissingClasses, fmt::join(to_install, ", ")));
            TRY(install_python_packages(services.config, loaded->package, to_install, log));
        }
        auto const failures = TRY(client.import_fail_info_bulk(missing));
        return app_error(prep_msg::custom_node_load_failed(node.id, fmt::format("{}", fmt::join(missing, ", ")),
            stderr_log_path(services.config), failures ? failures->dump() : std::string()));
    }
    return {};
}

// Unlike the check, which stops at the first broken node, this gathers all of them before it
// changes anything. A failure after the shutdown returns with the runtime already stopped.
AppResult<bool> attempt_manager_repair(PreparationServices const& services, std::string_view product_type)
{
    auto const loaded = TRY(package_and_table(services, product_type));
    if (!loaded)
        return false;
    std::vector<std::string> broken;
    for (auto const& node : loaded->package.dependencies.custom_nodes) {
        if (!node.node_classes.empty() && !missing_classes(node, loaded->table).empty())
            broken.push_back(node.id);
    }
    if (broken.empty())
        return false;
    auto const log = services.log_for(product_type);
    auto const ids = fmt::format("{}", fmt::join(broken, ", "));
    log(line(kLogRepairingMissingNodes, ids));
    // Stopped first, so that packages and node folders are not replaced under a running server.
    TRY_VOID(services.runtime->shutdown_completely());
    TRY(install_product_python_packages(services.config, loaded->package, log, [&] { return services.stop_comfyui_for_install(); }));
    // The ids were taken from this same node list, so each of them is found again in it.
    TRY(install_custom_nodes(
        services.config, loaded->package.dependencies.custom_nodes, broken, services.progress_for(product_type), log, services.downloads));
    log(line(kLogNodesRepaired, ids));
    return true;
}

// Keeps the step counts of the current record, so 3 of 5 stays 3 of 5; without a record it starts
// at 0 of 1, which avoids a total of zero.
void mark_manager_repair_started(ProductPreparationManager const& preparation, std::string_view product_type)
{
    auto const current = preparation.get_progress(product_type);
    preparation.update_progress(product_type, PreparationPhase::RestartRuntime, std::nullopt, current ? current->completed_steps : 0,
        current ? current->total_steps : 1, kMessageManagerRestarting, kLogManagerRepairDetail);
}

} // namespace velmora::core::preparation
