#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/background/job_group.h"
#include "infra/config/app_config.h"
#include "products/product_catalog.h"
#include "products/runtime_env_config.h"

namespace velmora::products {

// Waits of the cloud exchanges; tests shorten them.
struct ProductManagerOptions {
    // The pause after failed catalog attempt n is n times this.
    std::chrono::milliseconds retry_pause_unit {500};
    // Replaces the cloud client's total time-out of each request.
    std::optional<std::chrono::milliseconds> request_timeout {};
};

// Owns the product catalog (in memory and in its cache file), its points
// pricing and the cloud-served runtime environment settings. Copies are cheap
// and share the client, both caches and the sync lock; each keeps its own
// configuration. Every snapshot handed out is a filtered copy.
class ProductManager {
public:
    // Reads the cache file when there is one; makes no network request.
    // Wherever the file is read, one that cannot be read or parsed counts as
    // no file, with a warning: it is only a cache, and the next sync rewrites it.
    [[nodiscard]] static core::AppResult<ProductManager> load(infra::config::AppConfig config, ProductManagerOptions options = {});

    // The cached catalog, else the cache file's, else an empty one.
    [[nodiscard]] core::AppResult<ProductCatalogSnapshot> ensure_catalog_loaded() const;
    // Fetches the catalog (up to three attempts), keeps and persists it. A
    // blank locale sends none.
    [[nodiscard]] core::AppResult<ProductCatalogSnapshot> sync_catalog_from_cloud(std::optional<std::string_view> locale) const;
    // One sync without a locale on a thread of `jobs`; its failure is a warning.
    void spawn_background_cloud_sync(infra::background::JobGroup const& jobs) const;

    // Byte-for-byte lookups; nothing when the catalog cannot be loaded.
    std::optional<ProductDefinition> get_product(std::string_view product_type) const;
    std::optional<ProductPackageManifest> get_product_package(std::string_view package_ref) const;

    std::filesystem::path catalog_disk_path() const;
    [[nodiscard]] core::AppResult<void> preload_catalog_from_disk() const;

    // The points price of a cloud task; 0 when the catalog cannot be loaded
    // or no rule applies.
    std::int32_t resolve_product_points_cost_with_billing(
        std::string_view product_type, std::string_view model_key, nlohmann::json const& input) const;

    // One request, no retry; a failure leaves the cached list as it was.
    [[nodiscard]] core::AppResult<std::vector<RuntimeEnvConfigEntry>> sync_runtime_env_configs_from_cloud() const;
    // The cached list, empty before the first fetch; never fetches.
    [[nodiscard]] core::AppResult<std::vector<RuntimeEnvConfigEntry>> ensure_runtime_env_loaded() const;
    [[nodiscard]] core::AppResult<bool> runtime_setup_skip_guide_enabled() const;
    [[nodiscard]] core::AppResult<std::optional<std::string>> resolve_runtime_bundle_download_url(
        infra::config::RuntimeConfig const& runtime) const;
    // Every package's runtime variables, expanded; a later package wins.
    [[nodiscard]] core::AppResult<std::map<std::string, std::string>> runtime_env_overrides_from_product_packages(
        infra::config::RuntimeConfig const& runtime) const;

    infra::config::AppConfig const& config() const { return m_config; }

private:
    struct Shared;
    ProductManager(infra::config::AppConfig config, ProductManagerOptions options, std::shared_ptr<Shared> shared);

    void preload_catalog_from_disk_or_warn() const;
    core::AppResult<ProductCatalogSnapshot> fetch_catalog_once(std::optional<std::string> const& locale) const;
    void persist_catalog(ProductCatalogSnapshot const& snapshot) const;
    std::string cloud_url(std::string_view url_format) const;

    infra::config::AppConfig m_config;
    ProductManagerOptions m_options;
    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora::products
