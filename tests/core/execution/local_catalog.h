#pragma once

#include <filesystem>
#include <string>

#include "infra/config/app_config.h"
#include "products/product_manager.h"

// A catalog with one local product and its installed workflow, for the
// executor tests.
namespace velmora::testing::executor {

inline constexpr std::string_view kLocalProductType = "local.white.background";
inline constexpr std::string_view kPackageRef = "pkg-white@1.0.0";
inline constexpr std::string_view kWorkflowId = "wf-white";

struct LocalCatalogSpec {
    // Members added to the package's `workflow` object, each with a leading comma.
    std::string workflow_extra {};
    // The package's `customNodes` list.
    std::string custom_nodes = "[]";
    // Members added to the product, each with a leading comma.
    std::string product_extra {};
};

// A configuration whose data and runtime folders lie under `root`.
infra::config::AppConfig config_under(std::filesystem::path const& root, std::string const& comfyui_base_url = "");

// Writes the catalog cache and `workflow_document` as the installed
// workflow under the configuration's data folder; returns the catalog.
products::ProductManager install_local_catalog(
    infra::config::AppConfig const& config, LocalCatalogSpec const& spec, std::string const& workflow_document);

} // namespace velmora::testing::executor
