/*
 * Keeps one catalog in memory, fills it from the cache file or the cloud, and answers product,
 * package, price and runtime environment questions from it. Readers go through
 * ensure_catalog_loaded, which tries memory, then disk, then settles for an empty catalog, and
 * never touches the network. sync_catalog_from_cloud is the path that fetches: it retries, filters
 * by client version, replaces the memory copy and then writes the file. Runtime environment
 * entries have a separate cache with its own lock and no file. The state lives in Shared, so
 * copies of a manager see each other's syncs.
 */
#include "products/product_manager.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/atomic_file.h"
#include "infra/background/job_group.h"
#include "infra/config/app_paths.h"
#include "infra/http_client.h"
#include "products/app_version.h"
#include "products/catalog_filter.h"
#include "products/points_pricing.h"
#include "products/product_texts.h"

namespace velmora::products {

namespace app_log = infra::app_log;
namespace fs = std::filesystem;
namespace http = infra::http;
using core::AppResult;

namespace {

constexpr int kCatalogFetchAttempts = 3;

// Decides by substring search in the lowercased error text, so the wording of the error formats is
// part of the retry logic. "Connection reset" matches "connection", while "HTTP status 503" holds
// none of the words by itself. Adding one of these words to a message that wraps every failure
// would make every failure retryable.
bool is_transient_failure(std::string_view message)
{
    auto const lowered = core::ascii_lowercase(message);
    return std::ranges::any_of(kTransientFailureWords, [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// The text of one exchange's failure: the transport's, or the refused status.
AppResult<http::HttpResponse> send_expecting_success(http::HttpClient const& client, http::HttpRequest const& request)
{
    // A response in hand is not yet success: only statuses 200 to 299 pass, so a 304 or a 404
    // becomes an error and its body never reaches a parser.
    auto response = client.send(request);
    if (!response)
        return core::format_error(kTransportFailure, request.url, response.error().message);
    if (response->status < 200 || response->status > 299)
        return core::format_error(kStatusRefused, response->status, response->effective_url);
    return response;
}

AppResult<std::string> read_whole_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return core::app_error(std::generic_category().message(errno));
    std::ostringstream buffer;
    // An empty file sets the fail bit on buffer, not on in, so it is returned as an empty text and
    // is left for the parser to refuse.
    buffer << in.rdbuf();
    if (in.bad())
        return core::app_error(std::generic_category().message(errno));
    return std::move(buffer).str();
}

// Both a missing and a blank locale end as nullopt, so the caller has one case to test; " de "
// becomes "de".
std::optional<std::string> normalized_locale(std::optional<std::string_view> locale)
{
    if (!locale)
        return std::nullopt;
    auto const trimmed = core::trim_unicode(*locale);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace

// The state behind all copies of a manager. Mutexes can be neither copied nor moved, so holding
// them through a shared_ptr is what lets ProductManager itself be copied, returned and captured.
struct ProductManager::Shared {
    explicit Shared(http::HttpClient client_in)
        : client(std::move(client_in))
    {
    }

    // Used without a lock of its own: a catalog sync and a runtime environment sync may send at
    // the same time.
    http::HttpClient client;
    // Guards catalog. Held only to copy, filter or replace it, never across a disk or network
    // access, so readers wait briefly.
    std::mutex catalog_mutex;
    // Empty until a cache file was read or a sync succeeded, which differs from a loaded catalog
    // that has no products.
    std::optional<ProductCatalogSnapshot> catalog;
    std::mutex runtime_env_mutex;
    std::optional<std::vector<RuntimeEnvConfigEntry>> runtime_env;
    // Held for a whole sync, before the catalog lock, so syncs never overlap.
    std::mutex sync_mutex;
};

// Methods use m_shared without a null check. load always supplies it and copies share it, but a
// moved-from manager has lost it and must not be called.
ProductManager::ProductManager(infra::config::AppConfig config, ProductManagerOptions options, std::shared_ptr<Shared> shared)
    : m_config(std::move(config))
    , m_options(options)
    , m_shared(std::move(shared))
{
}

AppResult<ProductManager> ProductManager::load(infra::config::AppConfig config, ProductManagerOptions options)
{
    // A client that cannot be created is the one failure that load returns; trouble with the cache
    // file ends in a warning.
    auto client = TRY(http::cloud_api_client());
    ProductManager manager(std::move(config), options, std::make_shared<Shared>(std::move(client)));
    manager.preload_catalog_from_disk_or_warn();
    return manager;
}

fs::path ProductManager::catalog_disk_path() const
{
    return infra::config::resolve_app_relative_path(m_config.runtime.data_root) / kCatalogCacheFolder / kCatalogCacheFileName;
}

AppResult<void> ProductManager::preload_catalog_from_disk() const
{
    auto const path = catalog_disk_path();
    std::error_code status_error;
    // No file, a folder in its place or a failed status query all count as success and leave the
    // memory copy alone, so a first start gives no warning.
    if (!fs::is_regular_file(path, status_error))
        return {};
    auto text = read_whole_file(path);
    if (!text)
        return core::format_error(kErrorReadCatalogCache, text.error().message);
    auto snapshot = read_catalog_snapshot(*text);
    if (!snapshot)
        return core::format_error(kErrorParseCatalogCache, snapshot.error().message);
    // Locked only after reading and parsing, so a damaged file leaves the current catalog in
    // place. The snapshot is stored as read; ensure_catalog_loaded applies the version filter.
    std::lock_guard guard(m_shared->catalog_mutex);
    m_shared->catalog = std::move(*snapshot);
    return {};
}

void ProductManager::preload_catalog_from_disk_or_warn() const
{
    if (auto preloaded = preload_catalog_from_disk(); !preloaded)
        app_log::warn(kTargetProducts, fmt::runtime(kWarnDamagedCatalogCache), preloaded.error().message);
}

AppResult<ProductCatalogSnapshot> ProductManager::ensure_catalog_loaded() const
{
    // Filters under the lock because it reads the shared snapshot in place; the caller gets a copy
    // it may change or move from.
    auto const filtered_copy = [this]() -> std::optional<ProductCatalogSnapshot> {
        std::lock_guard guard(m_shared->catalog_mutex);
        if (!m_shared->catalog)
            return std::nullopt;
        return filter_catalog_by_client_version(*m_shared->catalog);
    };
    if (auto cached = filtered_copy())
        return std::move(*cached);
    // The disk read runs without the cache lock.
    preload_catalog_from_disk_or_warn();
    if (auto cached = filtered_copy())
        return std::move(*cached);
    // This empty result is not stored, so the next call looks at the disk again and can pick up a
    // file written since.
    return ProductCatalogSnapshot {};
}

std::string ProductManager::cloud_url(std::string_view url_format) const
{
    // The URL formats begin their path with a slash, so those at the end of the base are dropped:
    // "host//" gives "host/products/catalog".
    std::string_view base = m_config.cloud_api_base_url;
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return fmt::format(fmt::runtime(url_format), base);
}

AppResult<ProductCatalogSnapshot> ProductManager::fetch_catalog_once(std::optional<std::string> const& locale) const
{
    http::HttpRequest request {
        .url = fmt::format("{}?{}={}", cloud_url(kCatalogUrl), kClientVersionParameter, app_version::kCurrentVersion),
        .timeout = m_options.request_timeout,
    };
    if (locale)
        request.headers.push_back({std::string(kLocaleHeader), *locale});
    auto response = send_expecting_success(m_shared->client, request);
    // The inner message is kept inside the new text, because is_transient_failure later looks for
    // the transport's words in it.
    if (!response)
        return core::format_error(kErrorFetchCloudCatalog, response.error().message);
    auto snapshot = read_catalog_snapshot(response->body);
    if (!snapshot)
        return core::format_error(kErrorParseCloudCatalog, snapshot.error().message);
    return snapshot;
}

AppResult<ProductCatalogSnapshot> ProductManager::sync_catalog_from_cloud(std::optional<std::string_view> locale) const
{
    // Held through fetches, pauses and the file write. The file is written outside the catalog
    // lock, so this lock is what keeps two syncs from leaving one catalog in memory and another on
    // disk. A second caller waits, then does its own fetch.
    std::lock_guard sync_guard(m_shared->sync_mutex);
    auto const header_locale = normalized_locale(locale);
    // Leaves only by return. With the default 500 ms unit, the pauses are 500 ms after the first
    // failure and 1000 ms after the second; the third failure returns at once.
    for (int attempt = 1;; ++attempt) {
        auto fetched = fetch_catalog_once(header_locale);
        if (fetched) {
            auto filtered = filter_catalog_by_client_version(std::move(*fetched));
            {
                // The inner block releases the lock before the file is written, so readers are not
                // held up by the disk.
                std::lock_guard guard(m_shared->catalog_mutex);
                m_shared->catalog = filtered;
            }
            persist_catalog(filtered);
            return filtered;
        }
        // A reference into fetched, so it must be used before the error is moved out in the return
        // below.
        auto const& message = fetched.error().message;
        app_log::warn(kTargetProducts, fmt::runtime(kWarnCatalogFetchAttempt), attempt, kCatalogFetchAttempts, message);
        if (attempt >= kCatalogFetchAttempts || !is_transient_failure(message))
            return std::unexpected(std::move(fetched).error());
        std::this_thread::sleep_for(m_options.retry_pause_unit * attempt);
    }
}

void ProductManager::persist_catalog(ProductCatalogSnapshot const& snapshot) const
{
    // The lambda, called on the spot, lets each step return early while all failures meet in the
    // single warning below. The caller is not told: its sync has already succeeded in memory.
    auto const persisted = [&]() -> AppResult<void> {
        auto const path = catalog_disk_path();
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error)
            return core::format_error(kErrorCreateCatalogCacheDir, error.message());
        auto bytes = write_catalog_snapshot(snapshot);
        if (!bytes)
            return core::format_error(kErrorSerializeCatalogCache, bytes.error().message);
        if (auto written = infra::atomic_file::write_file(path, *bytes); !written)
            return core::format_error(kErrorWriteCatalogCache, written.error().message);
        return {};
    }();
    if (!persisted)
        app_log::warn(kTargetProducts, fmt::runtime(kWarnPersistCatalogCache), persisted.error().message);
}

void ProductManager::spawn_background_cloud_sync(infra::background::JobGroup const& jobs) const
{
    // The job captures a copy of the manager, not this, so the shared state stays alive even if
    // the original manager is destroyed first.
    infra::background::start_or_exit(jobs, [manager = *this](std::stop_token) {
        if (auto synced = manager.sync_catalog_from_cloud(std::nullopt); !synced)
            app_log::warn(kTargetProducts, fmt::runtime(kWarnBackgroundCatalogSync), synced.error().message);
    });
}

std::optional<ProductDefinition> ProductManager::get_product(std::string_view product_type) const
{
    auto catalog = ensure_catalog_loaded();
    if (!catalog)
        return std::nullopt;
    // The catalog is this call's own copy, so the match can be moved out without harming the
    // cache; the loop variable must stay non-const for that.
    for (auto& product : catalog->products) {
        if (product.product_type == product_type)
            return std::move(product);
    }
    return std::nullopt;
}

std::optional<ProductPackageManifest> ProductManager::get_product_package(std::string_view package_ref) const
{
    auto catalog = ensure_catalog_loaded();
    if (!catalog)
        return std::nullopt;
    for (auto& package : catalog->product_packages) {
        // Compares what package_ref() returns for each manifest; the first match wins.
        if (package.package_ref() == package_ref)
            return std::move(package);
    }
    return std::nullopt;
}

std::int32_t ProductManager::resolve_product_points_cost_with_billing(
    std::string_view product_type, std::string_view model_key, nlohmann::json const& input) const
{
    auto catalog = ensure_catalog_loaded();
    if (!catalog)
        return 0;
    // Prices with the version-filtered rules, passed on in the order the snapshot holds them.
    return points_cost_from_rules(catalog->points_rules, product_type, model_key, input);
}

AppResult<std::vector<RuntimeEnvConfigEntry>> ProductManager::sync_runtime_env_configs_from_cloud() const
{
    http::HttpRequest request {.url = cloud_url(kRuntimeEnvConfigsUrl), .timeout = m_options.request_timeout};
    auto response = send_expecting_success(m_shared->client, request);
    if (!response)
        return core::format_error(kErrorFetchRuntimeEnv, response.error().message);
    auto entries = read_runtime_env_configs(response->body);
    if (!entries)
        return core::format_error(kErrorParseRuntimeEnv, entries.error().message);
    // Taken only once the reply has parsed, so a failed sync never disturbs the cached list. The
    // entries are copied into the cache because the same list is also returned.
    std::lock_guard guard(m_shared->runtime_env_mutex);
    m_shared->runtime_env = *entries;
    return entries;
}

AppResult<std::vector<RuntimeEnvConfigEntry>> ProductManager::ensure_runtime_env_loaded() const
{
    std::lock_guard guard(m_shared->runtime_env_mutex);
    // The copy is made before the guard is released. Callers cannot tell "never fetched" from
    // "fetched and empty".
    return m_shared->runtime_env.value_or(std::vector<RuntimeEnvConfigEntry> {});
}

AppResult<bool> ProductManager::runtime_setup_skip_guide_enabled() const
{
    // Works from the cached entries alone, so until a sync has succeeded the answer is the one for
    // an empty list.
    auto const entries = TRY(ensure_runtime_env_loaded());
    return setup_skip_guide_enabled_in(entries);
}

AppResult<std::optional<std::string>> ProductManager::resolve_runtime_bundle_download_url(infra::config::RuntimeConfig const& runtime) const
{
    auto const entries = TRY(ensure_runtime_env_loaded());
    return bundle_download_url_in(entries, runtime);
}

AppResult<std::map<std::string, std::string>> ProductManager::runtime_env_overrides_from_product_packages(
    infra::config::RuntimeConfig const& runtime) const
{
    auto const catalog = TRY(ensure_catalog_loaded());
    std::map<std::string, std::string> overrides;
    for (auto const& package : catalog.product_packages) {
        // insert_or_assign matters here: if two packages set X to 1 and then 2, the result is 2,
        // whereas emplace would keep 1. Templates are expanded with the caller's runtime, not with
        // m_config.
        for (auto const& [name, value_template] : package.runtime.env)
            overrides.insert_or_assign(name, expand_runtime_env_value(value_template, runtime));
    }
    return overrides;
}

} // namespace velmora::products
