/*
 * Writes a minimal local product catalog to disk and loads it through the product manager, so the
 * executor tests work on parsed data. The configuration from config_under() fixes the folder
 * layout, and install_local_catalog() puts the catalog cache and the workflow where that
 * configuration points.
 */
#include "core/execution/local_catalog.h"

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace velmora::testing::executor {

infra::config::AppConfig config_under(std::filesystem::path const& root, std::string const& comfyui_base_url)
{
    auto config = infra::config::AppConfig::defaults();
    config.runtime.data_root = (root / "data").string();
    config.runtime.runtime_root = (root / "runtime").string();
    // A loopback address, so a stray cloud call stays on this machine.
    config.cloud_api_base_url = "http://127.0.0.1:9/api";
    config.comfyui_base_url = comfyui_base_url;
    return config;
}

products::ProductManager install_local_catalog(
    infra::config::AppConfig const& config, LocalCatalogSpec const& spec, std::string const& workflow_document)
{
    auto const data_root = std::filesystem::path(config.runtime.data_root);
    // Doubled braces are fmt's escape for literal ones. The extra members are pasted directly
    // behind a finished value, which is why they bring their own comma.
    auto const product = fmt::format(R"({{"productType":"{}","version":"1.0.0","name":"N","productCategory":"C","productDomain":"D",)"
                                     R"("executionMode":"local","productPackageRef":"{}","form":{{"fields":[]}}{}}})",
        kLocalProductType, kPackageRef, spec.product_extra);
    auto const package = fmt::format(R"({{"id":"pkg-white","version":"1.0.0","productType":"{}","runtime":{{"kind":"comfyui"}},)"
                                     R"("dependencies":{{"models":[],"customNodes":{},"pythonPackages":[]}},)"
                                     R"("workflow":{{"id":"{}","sourceEntry":"wf-entry","sources":[]{}}},)"
                                     R"("preparation":{{"strategy":"on_demand","allowBackgroundDownload":false}}}})",
        kLocalProductType, spec.custom_nodes, kWorkflowId, spec.workflow_extra);
    write_file(data_root / "cache/product-catalog.json", fmt::format(R"({{"products":[{}],"productPackages":[{}]}})", product, package));
    // The folder name has to match the package's sourceEntry, and both files must be written
    // before load() reads them.
    write_file(data_root / "product-packages/wf-entry/workspace.json", workflow_document);
    auto catalog = products::ProductManager::load(config);
    if (!catalog)
        throw std::runtime_error(catalog.error().message);
    return std::move(*catalog);
}

} // namespace velmora::testing::executor
