/*
 * Checks over HTTP that a served app answers list_products with the catalog of the cloud fake,
 * filtered by client version, and that the cache file ends up with the same bytes. The expected
 * text is made from the fake's own source file by the same read, filter and write functions the
 * products code offers, so the comparison can be exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/base/replace_all.h"
#include "infra/http_client.h"
#include "products/catalog_filter.h"
#include "products/product_catalog.h"
#include "support/cloud_fake.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using namespace velmora::infra::http;
using velmora::testing::CloudFake;
using velmora::testing::ServedApp;

namespace {

// The demo catalog as the fake at `origin` serves it, filtered.
std::string fake_catalog_filtered(std::string const& origin)
{
    // The demo file holds "{origin}" where the fake puts its own address, so that has to be
    // replaced before the text can equal the served one.
    std::ifstream in(std::string(VELMORA_TEST_FAKES) + "/cloud/demo_catalog.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto catalog = velmora::products::read_catalog_snapshot(velmora::core::replace_all(text.str(), "{origin}", origin)).value();
    return velmora::products::write_catalog_snapshot(velmora::products::filter_catalog_by_client_version(catalog)).value();
}

} // namespace

TEST(ProductsServed, list_products_returns_the_fakes_filtered_catalog_and_the_cache_file_holds_the_same_bytes)
{
    // The fake starts first because the app is given its address at launch.
    CloudFake cloud;
    ServedApp app({{"CLOUD_API_BASE_URL", cloud.api_base_url()}});
    auto client = HttpClient::build(cloud_api_profile(), "{}").value();
    HttpRequest const list {.method = HttpMethod::Post,
        .url = app.base_url() + "/ipc/list_products",
        .headers = {{"X-Velmora-Token", app.secret()}},
        .body = "{}"};

    // The start-up sync runs in the background; the list fills once it lands.
    std::string body;
    // Both loops share this one deadline, so 15 seconds cover the sync and the cache file
    // together.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        auto response = client.send(list);
        ASSERT_TRUE(response.has_value()) << response.error().message;
        ASSERT_EQ(response->status, 200) << response->body;
        body = response->body;
        if (body.find("cloud.product_main_image") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(body, fake_catalog_filtered(cloud.url("")));
    // The cache file is written beside the memory update, possibly a moment later.
    auto const cache = app.root() / ".local/data/cache/product-catalog.json";
    std::string cached;
    while (std::chrono::steady_clock::now() < deadline) {
        // A file that is not there yet counts as empty text and is tried again.
        cached = std::filesystem::exists(cache) ? velmora::testing::read_file(cache) : std::string();
        if (cached == body)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(cached, body);
}
