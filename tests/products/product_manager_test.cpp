/*
 * Drives ProductManager against a fake cloud server and a temporary data folder, following the
 * catalog from HTTP reply through filtering, memory and cache file to lookups and prices. The
 * fixture owns the folder, the fake and a log capture, and tests build managers on top of them, so
 * a second manager in one test starts from whatever the first left on disk. Replies are scripted
 * on the fake before the call they should affect. Outcomes are then read from the returned result,
 * the requests the fake recorded and the captured warnings. Runtime environment settings come from
 * an endpoint of their own and are kept by the manager beside the catalog.
 */
#include "products/product_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infra/config/app_paths.h"
#include "products/catalog_filter.h"
#include "products/catalog_test_support.h"
#include "products/product_texts.h"
#include "support/cloud_fake.h"
#include "support/prompt_bound.h"
#include "support/temp_dir.h"

using namespace velmora::products;
using namespace velmora::testing::catalog;
using velmora::infra::http::HttpMethod;
using velmora::testing::CloudFake;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using Clock = std::chrono::steady_clock;

namespace {

// Compared with the recorded path as a whole; the fake records the query string in a separate
// field, so it must not appear here.
constexpr std::string_view kCatalogPath = "/api/products/catalog";

class ProductManagerTest : public ::testing::Test {
protected:
    // Loads a manager whose data folder is m_data. A load failure is thrown, which ends the test
    // at once instead of letting it go on without a manager.
    ProductManager manager(std::string const& base_url, ProductManagerOptions options = fast())
    {
        auto loaded = ProductManager::load(config_for(base_url, m_data), options);
        if (!loaded)
            throw std::runtime_error(loaded.error().message);
        return std::move(*loaded);
    }

    // The 20 ms pause unit keeps tests that retry quick, while five seconds leaves a normal reply
    // plenty of time.
    static ProductManagerOptions fast()
    {
        return {.retry_pause_unit = std::chrono::milliseconds(20), .request_timeout = std::chrono::seconds(5)};
    }

    // Keeps the order of the fake's own record, which tests rely on when they index the first and
    // second request. Every attempt is an entry of its own, so the size of the result also counts
    // retries.
    std::vector<nlohmann::json> requests_to(std::string_view path) const
    {
        std::vector<nlohmann::json> found;
        for (auto const& request : m_cloud.requests()) {
            if (request["path"] == path)
                found.push_back(request);
        }
        return found;
    }

    // The fake's address (or a parse failure, which only a fake serves) tells
    // this test's warnings from those of other threads.
    std::vector<std::string> attempt_warnings() const
    {
        // Cutting at the last slash drops the final path segment of the base address and leaves
        // scheme, host and port, the part that the logged request addresses share.
        auto origin = m_cloud.api_base_url().substr(0, m_cloud.api_base_url().rfind('/'));
        // The logged text has its details filled in, so only the part before the placeholder can
        // be searched for.
        auto parse_failure = kErrorParseCloudCatalog.substr(0, kErrorParseCloudCatalog.find("{}"));
        std::vector<std::string> found;
        for (auto& message : m_log.messages_containing("cloud products catalog fetch failed")) {
            if (message.find(origin) != std::string::npos || message.find(parse_failure) != std::string::npos)
                found.push_back(message);
        }
        return found;
    }

    std::filesystem::path cache_file() const { return m_data / "cache/product-catalog.json"; }

    TempDir m_temp;
    // Built from m_temp, which must therefore stay declared before it. Only the path is formed
    // here; nothing is created on disk.
    std::filesystem::path m_data = m_temp / "data";
    CloudFake m_cloud;
    // Messages pile up for the whole test, also across several managers, so a loop has to compare
    // counts before and after a step.
    LogCapture m_log {kTargetProducts};
};

} // namespace

TEST_F(ProductManagerTest, sync_filters_keeps_and_persists_the_catalog)
{
    auto products = manager(m_cloud.api_base_url());
    // Without a cache file, loading succeeds with an empty snapshot. It also asks nothing of the
    // cloud: the single request counted further down belongs to the sync.
    auto empty = products.ensure_catalog_loaded();
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, ProductCatalogSnapshot {});

    auto synced = products.sync_catalog_from_cloud(std::nullopt);
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    // The fake's catalog also offers cloud.video_script, which the filter drops, so neither the
    // returned snapshot, the lookup nor the file may contain it.
    EXPECT_EQ(synced->products.size(), 30u);
    EXPECT_FALSE(products.get_product("cloud.video_script").has_value());
    EXPECT_EQ(synced->categories, (std::vector<std::string> {"图片", "视频"}));

    auto requests = requests_to(kCatalogPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["queryString"], "clientVersion=1.0.0");
    // A missing locale must leave the header out altogether rather than send it empty.
    EXPECT_FALSE(requests[0]["headers"].contains("x-locale"));
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));

    // The file holds the filtered catalog in the one written form.
    auto written = write_catalog_snapshot(*synced);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(read_file(cache_file()), *written);
    EXPECT_EQ(read_file(cache_file()).find(R"("cloud.video_script")"), std::string::npos);

    // A fresh manager starts from the file, without asking the cloud.
    auto restarted = manager(m_cloud.api_base_url());
    auto loaded = restarted.ensure_catalog_loaded();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, *synced);
    // Still the one request of the first manager's sync, which proves that the restarted manager
    // read the file.
    EXPECT_EQ(requests_to(kCatalogPath).size(), 1u);
}

TEST_F(ProductManagerTest, sends_a_trimmed_locale_and_none_when_blank)
{
    // The two extra slashes must be dropped when the address is joined with the path; otherwise
    // the recorded path would differ from kCatalogPath and no request would be found.
    auto products = manager(m_cloud.api_base_url() + "//");
    ASSERT_TRUE(products.sync_catalog_from_cloud("  en  ").has_value());
    // A locale of blanks is empty after trimming and is then handled like std::nullopt.
    ASSERT_TRUE(products.sync_catalog_from_cloud("   ").has_value());
    auto requests = requests_to(kCatalogPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["headers"]["x-locale"], "en");
    EXPECT_FALSE(requests[1]["headers"].contains("x-locale"));
}

// Sends one sync per scripted fault and checks three things together: the result, the number of
// requests and the number of warnings. Lost connections and timeouts are repeated up to three
// attempts; a reply that did arrive, even a 503 or an unreadable one, is final.
TEST_F(ProductManagerTest, retries_only_transient_failures)
{
    // attempts is the number of requests the fake should see. error_start is only a prefix,
    // because some messages go on with an address that changes from run to run.
    struct Case {
        std::string name;
        nlohmann::json script;
        std::size_t attempts;
        std::string error_start;
        bool succeeds = false;
    };
    auto const path = std::string(kCatalogPath);
    // A script without times affects one request. In the last case the first attempt is therefore
    // dropped and the second gets the regular catalog, giving two attempts and a success.
    std::vector<Case> const cases {
        {"503 is not retried", {{"path", path}, {"status", 503}, {"body", "busy"}}, 1,
            "failed to fetch cloud products catalog: HTTP status 503 for "},
        {"dropped connections are retried", {{"path", path}, {"close", true}, {"times", 3}}, 3,
            "failed to fetch cloud products catalog: error sending request for url ("},
        {"slow replies time out and are retried", {{"path", path}, {"delayMs", 600}, {"times", 3}}, 3,
            "failed to fetch cloud products catalog: error sending request for url ("},
        {"a malformed body is not retried", {{"path", path}, {"body", "{not json"}}, 1,
            "failed to parse cloud products catalog: key must be a string at line 1 column 2"},
        {"a body that is not a catalog is not retried", {{"path", path}, {"json", {{"products", nlohmann::json::array()}}}}, 1,
            "failed to parse cloud products catalog: missing field `productPackages` at line 1 column 16"},
        {"a transient failure then a good reply", {{"path", path}, {"close", true}}, 2, "", true},
    };
    for (auto const& c : cases) {
        // Empties the fake's record of the previous case, so that the request count below starts
        // from zero.
        m_cloud.control(HttpMethod::Post, "/__control/reset", nlohmann::json::object());
        m_cloud.script(c.script);
        // The timeout of 200 ms lies well below the scripted delay of 600 ms, so each of the three
        // slow replies is given up before it arrives.
        auto products = manager(
            m_cloud.api_base_url(), {.retry_pause_unit = std::chrono::milliseconds(20), .request_timeout = std::chrono::milliseconds(200)});
        // Resetting the fake does not touch the log capture, hence the count taken before the sync
        // and subtracted afterwards.
        auto const warnings_before = attempt_warnings().size();
        auto result = products.sync_catalog_from_cloud(std::nullopt);
        EXPECT_EQ(result.has_value(), c.succeeds) << c.name;
        if (!c.succeeds) {
            EXPECT_TRUE(result.error().message.starts_with(c.error_start)) << c.name << ": " << result.error().message;
        }
        EXPECT_EQ(requests_to(kCatalogPath).size(), c.attempts) << c.name;
        // Each failed attempt warns once, including the last. Three dropped connections give 3
        // warnings; one drop followed by a good reply gives 2 - 1 = 1.
        EXPECT_EQ(attempt_warnings().size() - warnings_before, c.succeeds ? c.attempts - 1 : c.attempts) << c.name;
    }
}

TEST_F(ProductManagerTest, refused_connections_are_tried_three_times_with_growing_pauses)
{
    auto const url = refusing_base_url();
    // Only the pause unit matters here: a refused connection fails at once, so nearly all of the
    // elapsed time is pauses.
    auto products = manager(url, {.retry_pause_unit = std::chrono::milliseconds(60)});
    auto const started = Clock::now();
    auto result = products.sync_catalog_from_cloud(std::nullopt);
    auto const elapsed = Clock::now() - started;
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("failed to fetch cloud products catalog: error sending request for url ("))
        << result.error().message;
    // 60 ms after the first attempt, 120 ms after the second, none after the last.
    EXPECT_GE(elapsed, std::chrono::milliseconds(180));
    // The upper bound catches pauses that are much longer than the unit asks for.
    EXPECT_LT(elapsed, velmora::testing::kPromptBound);
    // attempt_warnings() looks for the fake's address, but this manager talks to another one, so
    // the search uses the origin of that address.
    auto warnings = m_log.messages_containing(url.substr(0, url.rfind('/')));
    ASSERT_EQ(warnings.size(), 3u);
    // Attempts are numbered from 1 in the message, while the vector starts at 0.
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(warnings[attempt - 1].starts_with(fmt::format("cloud products catalog fetch failed (attempt {}/3): ", attempt)))
            << warnings[attempt - 1];
}

TEST_F(ProductManagerTest, a_failed_sync_keeps_the_previous_catalog_and_file)
{
    auto products = manager(m_cloud.api_base_url());
    auto first = products.sync_catalog_from_cloud(std::nullopt);
    ASSERT_TRUE(first.has_value());
    auto const file_before = read_file(cache_file());

    // The body starts with a complete, empty catalog. A reader that stopped at the closing brace
    // would accept it and replace the good catalog with nothing.
    m_cloud.script({{"path", kCatalogPath}, {"body", R"({"products":[],"productPackages":[]} trailing)"}});
    auto failed = products.sync_catalog_from_cloud(std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("failed to parse cloud products catalog: trailing characters at line 1 column "))
        << failed.error().message;
    // Memory and file are checked separately, because a sync updates both and a failed one must
    // leave both alone.
    EXPECT_EQ(products.ensure_catalog_loaded().value(), *first);
    EXPECT_EQ(read_file(cache_file()), file_before);
}

TEST_F(ProductManagerTest, an_unusable_cache_file_counts_as_none)
{
    // Three kinds of damage: JSON cut off in the middle, valid JSON of the wrong shape, and bytes
    // that are not UTF-8.
    for (auto const& damaged : {std::string("{\"products\":"), std::string("[]"), std::string("\xff\xfe")}) {
        write_file(cache_file(), damaged);
        // A new manager on each pass, so that the file just written is read and nothing is left
        // over in memory.
        auto products = manager(m_cloud.api_base_url());
        auto loaded = products.ensure_catalog_loaded();
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
        EXPECT_EQ(*loaded, ProductCatalogSnapshot {});
        EXPECT_FALSE(products.get_product("cloud.product_main_image").has_value());
        // A product that the catalog does not hold costs 0; pricing reports no error for it.
        EXPECT_EQ(products.resolve_product_points_cost_with_billing("cloud.product_main_image", "", {}), 0);
    }
    // At least one warning for each damaged file; the bound leaves room for a manager that reads
    // the file more than once.
    EXPECT_TRUE(m_log.messages_containing("ignoring unusable catalog cache: failed to parse catalog cache: ").size() >= 3);

    // The next sync rewrites it whole.
    auto products = manager(m_cloud.api_base_url());
    auto synced = products.sync_catalog_from_cloud(std::nullopt);
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(read_file(cache_file()), write_catalog_snapshot(*synced).value());
    // Counts the entries of the cache folder. Exactly one means that writing the catalog left no
    // temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache_file().parent_path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(ProductManagerTest, a_cache_folder_that_cannot_be_made_only_warns)
{
    // A regular file now occupies the path of the data folder, so the cache folder below it cannot
    // be created.
    write_file(m_data, "a file where the data folder should be");
    auto products = manager(m_cloud.api_base_url());
    auto synced = products.sync_catalog_from_cloud(std::nullopt);
    ASSERT_TRUE(synced.has_value()) << synced.error().message;
    // The catalog is served from memory although it never reached the disk; losing the cache costs
    // a warning, not the sync.
    EXPECT_EQ(products.ensure_catalog_loaded().value(), *synced);
    EXPECT_EQ(m_log.messages_containing("failed to persist catalog cache: failed to create catalog cache dir: ").size(), 1u);
}

TEST_F(ProductManagerTest, looks_products_and_packages_up_byte_for_byte)
{
    auto products = manager(m_cloud.api_base_url());
    ASSERT_TRUE(products.sync_catalog_from_cloud(std::nullopt).has_value());
    auto scene = products.get_product("local.scene_image");
    ASSERT_TRUE(scene.has_value());
    EXPECT_EQ(scene->product_package_ref, "pkg.scene_image@1.0.0");
    // A trailing blank or a capital letter is enough to miss: identifiers are neither trimmed nor
    // folded, unlike the locale above.
    EXPECT_FALSE(products.get_product("local.scene_image ").has_value());
    EXPECT_FALSE(products.get_product("Local.scene_image").has_value());
    auto package = products.get_product_package(*scene->product_package_ref);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->product_type, "local.scene_image");
    // A package is found by name and version together; the name without the part from the @ on
    // matches nothing.
    EXPECT_FALSE(products.get_product_package("pkg.scene_image").has_value());
    // Filtered away with its product.
    EXPECT_FALSE(products.get_product_package("pkg.video_script@2.0.0").has_value());
}

TEST_F(ProductManagerTest, prices_with_the_filtered_catalog)
{
    auto products = manager(m_cloud.api_base_url());
    // Before the first sync the catalog is empty, so even a known product with valid input is
    // priced at 0.
    EXPECT_EQ(products.resolve_product_points_cost_with_billing("cloud.product_main_image", "", {{"resolution", "2k"}}), 0);
    ASSERT_TRUE(products.sync_catalog_from_cloud(std::nullopt).has_value());
    EXPECT_EQ(products.resolve_product_points_cost_with_billing("cloud.product_main_image", "", {{"resolution", "2k"}, {"count", 2}}), 40);
    EXPECT_EQ(products.resolve_product_points_cost_with_billing("cloud.product_main_image", " flux ", {{"resolution", "4k"}}), 20);
    // The filter removed this product, so its price is 0, just as for an identifier that never
    // existed.
    EXPECT_EQ(products.resolve_product_points_cost_with_billing("cloud.video_script", "", {}), 0);
}

TEST_F(ProductManagerTest, background_sync_fills_the_cache)
{
    auto products = manager(m_cloud.api_base_url());
    // Declared after the manager and so destroyed before it, which ends the group while the
    // manager still exists.
    velmora::infra::background::JobGroup jobs("catalog sync");
    products.spawn_background_cloud_sync(jobs);
    // The deadline turns a sync that never finishes into a failed expectation instead of a test
    // that hangs.
    auto const deadline = Clock::now() + std::chrono::seconds(10);
    // Reads the catalog again and again while the job may be replacing it, so an early empty
    // answer must not stick once the sync is done.
    while (products.ensure_catalog_loaded().value().products.empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(products.ensure_catalog_loaded().value().products.size(), 30u);
    // One job was spawned, and the group reports that one when it is joined.
    EXPECT_EQ(jobs.stop_and_join(), 1u);
    EXPECT_FALSE(requests_to(kCatalogPath).at(0)["headers"].contains("x-locale"));
}

TEST_F(ProductManagerTest, runtime_env_configs_are_fetched_once_and_kept_through_failures)
{
    auto products = manager(m_cloud.api_base_url());
    // Before the first fetch the getters answer from empty settings: no entries, switch off, no
    // address. None of them may start a request by itself, which the empty request list confirms.
    EXPECT_TRUE(products.ensure_runtime_env_loaded().value().empty());
    EXPECT_FALSE(products.runtime_setup_skip_guide_enabled().value());
    EXPECT_EQ(products.resolve_runtime_bundle_download_url(products.config().runtime).value(), std::nullopt);
    EXPECT_TRUE(requests_to("/api/products/runtime-env-configs").empty());

    auto fetched = products.sync_runtime_env_configs_from_cloud();
    ASSERT_TRUE(fetched.has_value()) << fetched.error().message;
    EXPECT_EQ(fetched->size(), 5u);
    EXPECT_EQ(products.ensure_runtime_env_loaded().value(), *fetched);
    // The archive address is expected on the fake's own origin, so the base address is cut at its
    // last slash first.
    auto const origin = m_cloud.api_base_url().substr(0, m_cloud.api_base_url().rfind('/'));
    EXPECT_EQ(
        products.resolve_runtime_bundle_download_url(products.config().runtime).value(), origin + "/downloads/runtime-bundle-linux-x64.7z");
    EXPECT_FALSE(products.runtime_setup_skip_guide_enabled().value());

    struct Case {
        nlohmann::json script;
        std::string error_start;
    };
    std::vector<Case> const cases {
        {{{"path", "/api/products/runtime-env-configs"},
             {"json",
                 {{{"scopeType", "global"}, {"scopeRef", "runtime_bundle"}, {"envKey", "RUNTIME_SETUP_SKIP_GUIDE"}, {"valueTemplate", "1"},
                     {"enabled", true}}}}},
            "failed to parse runtime env configs: missing field `updatedAt` at line 1 column "},
        {{{"path", "/api/products/runtime-env-configs"}, {"status", 503}}, "failed to fetch runtime env configs: HTTP status 503 for "},
        // Two drops: the client itself retries once on a fresh connection
        // when a kept-alive one dies unanswered.
        {{{"path", "/api/products/runtime-env-configs"}, {"close", true}, {"times", 2}},
            "failed to fetch runtime env configs: error sending request for url ("},
    };
    for (auto const& c : cases) {
        // One manager serves all cases, so each failure is checked against the same earlier fetch.
        m_cloud.script(c.script);
        auto failed = products.sync_runtime_env_configs_from_cloud();
        ASSERT_FALSE(failed.has_value()) << c.script.dump();
        EXPECT_TRUE(failed.error().message.starts_with(c.error_start)) << failed.error().message;
        // A failed fetch must not empty or partly replace the entries fetched before it.
        EXPECT_EQ(products.ensure_runtime_env_loaded().value(), *fetched);
    }
}

// Merging works key by key. SHARED is set by both packages and takes the value of pb, which is
// listed later; CACHE is set only by pa and survives.
TEST_F(ProductManagerTest, package_overrides_expand_and_the_later_package_wins)
{
    auto const catalog = snapshot_text({product_text("a"), product_text("b")},
        {package_text("pa", "1", "a", R"(,"env":{"SHARED":"first","CACHE":"${dataRoot}/c"})"),
            package_text("pb", "1", "b", R"(,"env":{"SHARED":"${runtimeRoot}/second"})")});
    // Replaces the catalog the fake serves, so it has to happen before the sync below.
    m_cloud.control(HttpMethod::Put, "/__control/products/catalog", nlohmann::json::parse(catalog));
    auto products = manager(m_cloud.api_base_url());
    EXPECT_TRUE(products.runtime_env_overrides_from_product_packages(products.config().runtime).value().empty());
    ASSERT_TRUE(products.sync_catalog_from_cloud(std::nullopt).has_value());
    // The configured runtime root may be relative, and the placeholder expands to the resolved
    // path, so the expected value is resolved the same way.
    auto const runtime_root = velmora::infra::config::resolve_app_relative_path(products.config().runtime.runtime_root).string();
    EXPECT_EQ(products.runtime_env_overrides_from_product_packages(products.config().runtime).value(),
        (std::map<std::string, std::string> {{"CACHE", m_data.string() + "/c"}, {"SHARED", runtime_root + "/second"}}));
}
