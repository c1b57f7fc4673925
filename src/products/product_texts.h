#pragma once

#include <string_view>

// Fixed texts of the product catalog, points billing and runtime
// environment settings.
namespace velmora::products {

inline constexpr std::string_view kTargetProducts = "velmora_ai_lib::products";

// Cloud endpoints, appended to the cloud base address.
inline constexpr std::string_view kCatalogUrl = "{}/products/catalog";
inline constexpr std::string_view kRuntimeEnvConfigsUrl = "{}/products/runtime-env-configs";
inline constexpr std::string_view kClientVersionParameter = "clientVersion";
inline constexpr std::string_view kLocaleHeader = "x-locale";

// The catalog cache file, under the data folder.
inline constexpr std::string_view kCatalogCacheFolder = "cache";
inline constexpr std::string_view kCatalogCacheFileName = "product-catalog.json";

// Catalog manager errors and warnings.
inline constexpr std::string_view kErrorFetchCloudCatalog = "failed to fetch cloud products catalog: {}";
inline constexpr std::string_view kErrorParseCloudCatalog = "failed to parse cloud products catalog: {}";
inline constexpr std::string_view kErrorReadCatalogCache = "failed to read catalog cache: {}";
inline constexpr std::string_view kErrorParseCatalogCache = "failed to parse catalog cache: {}";
inline constexpr std::string_view kErrorCreateCatalogCacheDir = "failed to create catalog cache dir: {}";
inline constexpr std::string_view kErrorSerializeCatalogCache = "failed to serialize catalog cache: {}";
inline constexpr std::string_view kErrorWriteCatalogCache = "failed to write catalog cache: {}";
inline constexpr std::string_view kWarnPersistCatalogCache = "failed to persist catalog cache: {}";
inline constexpr std::string_view kWarnCatalogFetchAttempt = "cloud products catalog fetch failed (attempt {}/{}): {}";
inline constexpr std::string_view kWarnBackgroundCatalogSync = "background catalog sync failed: {}";
inline constexpr std::string_view kWarnDamagedCatalogCache = "ignoring unusable catalog cache: {}";

// How a failed request is described inside the fetch errors: every transport
// failure carries "error sending request", which marks it as worth a retry.
inline constexpr std::string_view kTransportFailure = "error sending request for url ({}): {}";
inline constexpr std::string_view kStatusRefused = "HTTP status {} for {}";

// Words of an error text that make a failed catalog fetch worth retrying.
inline constexpr std::string_view kTransientFailureWords[] = {
    "error sending request",
    "timed out",
    "timeout",
    "connection",
    "connect",
    "dns",
    "broken pipe",
};

// Runtime environment configurations.
inline constexpr std::string_view kErrorFetchRuntimeEnv = "failed to fetch runtime env configs: {}";
inline constexpr std::string_view kErrorParseRuntimeEnv = "failed to parse runtime env configs: {}";
inline constexpr std::string_view kRuntimeRootPlaceholder = "${runtimeRoot}";
inline constexpr std::string_view kDataRootPlaceholder = "${dataRoot}";
inline constexpr std::string_view kScopeGlobal = "global";
inline constexpr std::string_view kScopeRuntimeBundle = "runtime_bundle";
inline constexpr std::string_view kEnvSetupSkipGuide = "RUNTIME_SETUP_SKIP_GUIDE";
// This build runs on Linux on x86-64: its own bundle first, then the general one.
inline constexpr std::string_view kEnvBundleUrlPlatform = "RUNTIME_BUNDLE_DOWNLOAD_URL_LINUX_X64";
inline constexpr std::string_view kEnvBundleUrlGeneral = "RUNTIME_BUNDLE_DOWNLOAD_URL";
inline constexpr std::string_view kSwitchOnValues[] = {"1", "true", "yes", "on"};

// Points pricing.
inline constexpr std::string_view kDetailImageProductType = "cloud.product_detail_image";
inline constexpr std::string_view kDetailScreenCountKey = "detail_screen_count";
inline constexpr std::string_view kMultiplyByIntegerValueKey = "__multiplyByIntegerValue";

// Task input file.
inline constexpr std::string_view kDefaultBatchKey = "image";
inline constexpr std::string_view kBatchColorReplaceProductType = "cloud.batch_color_replace";
inline constexpr std::string_view kModelDisplayKey = "model_display";
inline constexpr std::string_view kModelDisplaySourceImageKey = "sourceImage";
inline constexpr std::string_view kTaskFileFieldType = "taskfile";

} // namespace velmora::products
