/*
 * Decides whether a product can run now and lists what a local one lacks. get_status looks the
 * product up and answers at once for a cloud product or a running preparation; otherwise it
 * compares the package manifest with the disk, the server's class table and the Python
 * environment. The helper checks only read and report, while get_status gathers their answers in
 * one record. The product is ready when the runtime is ready and no check finds a gap; otherwise
 * the message is built from that same record.
 */
#include "core/preparation/product_readiness.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/preparation/preparation_install.h"
#include "core/preparation/python_probe.h"
#include "infra/config/app_paths.h"

namespace velmora::core::preparation {

namespace fs = std::filesystem;

namespace {

bool can_stat(fs::path const& path)
{
    // The error_code overload keeps a failed lookup from throwing; a path whose existence cannot
    // be determined counts as absent, as does a link with no target.
    std::error_code error;
    return fs::exists(fs::status(path, error));
}

// The braces fill the record by position, so their order must follow the fields of
// ProductPreparationStatus: two flags, then the three lists.
ProductPreparationStatus answer_without_lists(products::ProductDefinition const& product, std::string_view status, std::string message)
{
    return {product.product_type, std::string(products::execution_mode_text(product.execution_mode)), std::string(status),
        std::move(message), product.product_package_ref, false, false, {}, {}, {}};
}

// Separates reasons with "|" and the names inside one reason with ", ". A runtime that is not
// ready and missing models a and b give
// "notReadyReasons:reasonRuntimeNotReady|reasonMissingModels:a, b".
std::string not_ready_message(ProductPreparationStatus const& status)
{
    std::vector<std::string> reasons;
    if (status.missing_runtime)
        reasons.emplace_back(kReasonRuntimeNotReady);
    if (status.missing_workflow)
        reasons.emplace_back(kReasonWorkflowMissing);
    if (!status.missing_custom_nodes.empty())
        reasons.push_back(fmt::format(fmt::runtime(kReasonMissingNodes), fmt::join(status.missing_custom_nodes, ", ")));
    if (!status.missing_models.empty())
        reasons.push_back(fmt::format(fmt::runtime(kReasonMissingModels), fmt::join(status.missing_models, ", ")));
    if (!status.missing_python_packages.empty())
        reasons.push_back(fmt::format(fmt::runtime(kReasonMissingPython), fmt::join(status.missing_python_packages, ", ")));
    return fmt::format(fmt::runtime(kMessageNotReadyReasons), fmt::join(reasons, "|"));
}

} // namespace

fs::path custom_nodes_root(fs::path const& runtime_root) { return runtime_root / "comfyui" / "custom_nodes"; }

bool workflow_missing(fs::path const& data_root, products::WorkflowSpec const& workflow)
{
    // An entry for which no installed path results counts as missing too, so the disk is asked
    // only when there is a path.
    auto const path = installed_workflow_path({data_root, {}}, workflow.source_entry);
    return !path || !can_stat(*path);
}

std::vector<std::string> missing_models(fs::path const& runtime_root, std::vector<products::ModelDependency> const& models)
{
    std::vector<std::string> missing;
    for (auto const& model : models) {
        if (!can_stat(runtime_root / "comfyui" / "models" / model.path))
            missing.push_back(model.id);
    }
    return missing;
}

std::vector<std::string> missing_custom_nodes(fs::path const& runtime_root, std::vector<products::CustomNodeDependency> const& nodes,
    nlohmann::json const* node_classes, bool runtime_ready)
{
    auto const root = custom_nodes_root(runtime_root);
    auto const class_loaded
        = [&](std::string const& name) { return node_classes && node_classes->is_object() && node_classes->contains(name); };
    std::vector<std::string> missing;
    for (auto const& node : nodes) {
        auto const folder = root / node.target_dir_name.value_or(node.id);
        auto const absent = !can_stat(folder);
        // One class absent from the table is enough: a node listing A and B is reported when only
        // A is loaded. A node without listed classes is judged by its folder alone, and so is
        // every node until the runtime is ready.
        auto const unloaded = runtime_ready && !node.node_classes.empty() && !std::ranges::all_of(node.node_classes, class_loaded);
        if (absent || unloaded)
            missing.push_back(node.id);
    }
    return missing;
}

AppResult<products::ProductDefinition> find_product(products::ProductManager const& products, std::string_view product_type)
{
    auto product = products.get_product(product_type);
    if (!product)
        return format_error(kProductNotFound, capped_value(product_type));
    return std::move(*product);
}

AppResult<ProductPreparationStatus> get_status(products::ProductManager const& products, ProductPreparationManager const& preparation,
    infra::config::AppConfig const& config, std::string_view product_type, RuntimeView const& runtime)
{
    auto const product = TRY(find_product(products, product_type));
    if (product.execution_mode == products::ExecutionMode::Cloud)
        return answer_without_lists(product, kStatusReady, std::string(kMessageCloudNoLocalRuntime));
    // Asked before the package is looked up, so a running preparation shows its own message and
    // skips the disk checks.
    if (auto const progress = preparation.get_progress(product_type); progress && progress->running)
        return answer_without_lists(product, kStatusPreparing, progress->message);
    if (!product.product_package_ref)
        return format_error(kMissingPackageRef, product_type);
    auto const package = products.get_product_package(*product.product_package_ref);
    if (!package)
        return format_error(kPackageNotFound, *product.product_package_ref);

    // Starts as not ready; the checks below fill the flags and lists, and the status changes only
    // if all of them find nothing.
    auto status = answer_without_lists(product, kStatusNotReady, {});
    status.missing_runtime = !runtime.ready;
    status.missing_workflow = workflow_missing(infra::config::resolve_app_relative_path(config.runtime.data_root), package->workflow);
    std::optional<nlohmann::json> node_classes;
    if (runtime.ready && runtime.node_classes) {
        // A failed call leaves node_classes empty, which passes a null table on instead of failing
        // the whole status.
        if (auto table = runtime.node_classes())
            node_classes = std::move(*table);
    }
    auto const runtime_root = infra::config::resolve_app_relative_path(config.runtime.runtime_root);
    // The pointer refers to the local optional, which outlives the call.
    status.missing_custom_nodes
        = missing_custom_nodes(runtime_root, package->dependencies.custom_nodes, node_classes ? &*node_classes : nullptr, runtime.ready);
    status.missing_models = missing_models(runtime_root, package->dependencies.models);
    status.missing_python_packages = missing_python_packages(config, package->dependencies.python_packages);

    if (runtime.ready && !status.missing_workflow && status.missing_custom_nodes.empty() && status.missing_models.empty()
        && status.missing_python_packages.empty()) {
        status.status = kStatusReady;
        status.message = kMessageLocalReady;
        return status;
    }
    status.message = not_ready_message(status);
    return status;
}

} // namespace velmora::core::preparation
