#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "core/preparation/preparation_manager.h"
#include "infra/config/app_config.h"
#include "products/product_manager.h"

// Whether a product can run now, and what a local one lacks.
namespace velmora::core::preparation {

using namespace json_table::records;

inline constexpr std::string_view kStatusReady = "ready";
inline constexpr std::string_view kStatusPreparing = "preparing";
inline constexpr std::string_view kStatusNotReady = "not_ready";
inline constexpr std::string_view kMessageCloudNoLocalRuntime = "cloudNoLocalRuntime";
inline constexpr std::string_view kMessageLocalReady = "localReady";
inline constexpr std::string_view kMessageNotReadyReasons = "notReadyReasons:{}";
inline constexpr std::string_view kReasonRuntimeNotReady = "reasonRuntimeNotReady";
inline constexpr std::string_view kReasonWorkflowMissing = "reasonWorkflowMissing";
inline constexpr std::string_view kReasonMissingNodes = "reasonMissingNodes:{}";
inline constexpr std::string_view kReasonMissingModels = "reasonMissingModels:{}";
inline constexpr std::string_view kReasonMissingPython = "reasonMissingPython:{}";
inline constexpr std::string_view kProductNotFound = "product not found: {}";
inline constexpr std::string_view kMissingPackageRef = "local task is missing productPackageRef: {}";
inline constexpr std::string_view kPackageNotFound = "product package not found: {}";

struct ProductPreparationStatus {
    std::string product_type;
    std::string execution_mode;
    std::string status;
    std::string message;
    std::optional<std::string> product_package_ref;
    bool missing_runtime = false;
    bool missing_workflow = false;
    std::vector<std::string> missing_models;
    std::vector<std::string> missing_custom_nodes;
    std::vector<std::string> missing_python_packages;

    using Self = ProductPreparationStatus;
    static constexpr auto kJson = json_record("ProductPreparationStatus", RecordLayout::Object,
        json_field("productType", &Self::product_type), json_field("executionMode", &Self::execution_mode),
        json_field("status", &Self::status), json_field("message", &Self::message),
        json_field("productPackageRef", &Self::product_package_ref), json_field("missingRuntime", &Self::missing_runtime),
        json_field("missingWorkflow", &Self::missing_workflow), json_field("missingModels", &Self::missing_models),
        json_field("missingCustomNodes", &Self::missing_custom_nodes), json_field("missingPythonPackages", &Self::missing_python_packages));
    bool operator==(ProductPreparationStatus const&) const = default;
};

// What the check reads of the local runtime.
struct RuntimeView {
    bool ready = false;
    // The running server's node-class table; asked only when ready, and a
    // failure counts as no table.
    std::function<AppResult<nlohmann::json>()> node_classes;
};

// The catalog's product of that type, else "product not found: {}" quoting
// the type capped, as errors quote what a caller sent.
[[nodiscard]] AppResult<products::ProductDefinition> find_product(products::ProductManager const& products, std::string_view product_type);

// The custom nodes folder: runtime root/comfyui/custom_nodes.
std::filesystem::path custom_nodes_root(std::filesystem::path const& runtime_root);

// Whether the workflow's installed workspace.json is absent.
bool workflow_missing(std::filesystem::path const& data_root, products::WorkflowSpec const& workflow);
// Ids of the models whose file under the runtime's models folder is absent,
// in manifest order.
std::vector<std::string> missing_models(std::filesystem::path const& runtime_root, std::vector<products::ModelDependency> const& models);

// Absent folders always; with the runtime ready also nodes that list classes
// the table lacks (no table: all such nodes).
std::vector<std::string> missing_custom_nodes(std::filesystem::path const& runtime_root,
    std::vector<products::CustomNodeDependency> const& nodes, nlohmann::json const* node_classes, bool runtime_ready);

[[nodiscard]] AppResult<ProductPreparationStatus> get_status(products::ProductManager const& products,
    ProductPreparationManager const& preparation, infra::config::AppConfig const& config, std::string_view product_type,
    RuntimeView const& runtime);

} // namespace velmora::core::preparation
