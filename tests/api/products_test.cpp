/*
 * Tests the product commands against an application state that talks to a cloud fake or to an
 * address that refuses connections. A test may write a cache file first, then calls the fixture's
 * start, which writes the config and creates the state and the dispatcher; commands work only
 * after that. Creating the state also sets off a background catalog sync, so tests that depend on
 * it wait for the listed catalog or for requests counted by the fake. The fake's request log
 * further shows which locale headers and paths were really sent.
 */
#include "api/products.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "products/catalog_test_support.h"
#include "products/product_catalog.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/runtime_bundle.h"
#include "support/temp_dir.h"

using namespace velmora;
namespace catalog = velmora::testing::catalog;
using api::CommandAnswer;
using infra::http::HttpMethod;
using velmora::testing::call_command;
using velmora::testing::CloudFake;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using Clock = std::chrono::steady_clock;

namespace {

// The five lists of a catalog without content, in reply order. It is the answer when neither cache
// nor cloud supplied anything.
constexpr std::string_view kEmptyCatalog
    = R"({"products":[],"productPackages":[],"categories":[],"productCategoryRefs":[],"pointsRules":[]})";

// An application state whose cloud and data folder are this test's own.
class ProductCommandsTest : public ::testing::Test {
protected:
    // Creates the state and then the dispatcher on top of it. It is a method and not SetUp, so a
    // test can place a cache file or a fake first. A failed ASSERT leaves only this method, with
    // m_dispatcher still null.
    void start(std::string const& cloud_base_url)
    {
        write_file(m_temp / ".local/app_config.json",
            nlohmann::json({{"cloud_api_base_url", cloud_base_url}, {"runtime", {{"data_root", m_data.string()}}}}).dump());
        auto state = app::AppState::create({.database_path = m_temp / ".local/app.db"});
        ASSERT_TRUE(state.has_value()) << state.error().message;
        m_state = std::make_unique<app::AppState>(std::move(*state));
        m_dispatcher = std::make_unique<api::Dispatcher>(*m_state, std::make_shared<api::CommandExecutors>(2, 4),
            api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    }

    CommandAnswer call(std::string_view name, std::string_view body = "{}") { return call_command(*m_dispatcher, name, body); }

    // Gives a reply as dumped JSON and a failure as "error: " and its text, so one string
    // comparison covers both.
    std::string answer_text(std::string_view name, std::string_view body = "{}")
    {
        auto answer = call(name, body);
        return answer ? answer->dump() : "error: " + answer.error();
    }

    // Polls `name` until `done` holds for its answer or a minute passes.
    template <class Done>
    CommandAnswer call_until(std::string_view name, Done done)
    {
        // The command is called once before the first check, and after the deadline the last
        // answer is returned even if it never satisfied the condition. Callers therefore have to
        // check the result themselves.
        auto const deadline = Clock::now() + std::chrono::seconds(60);
        auto answer = call(name);
        while (!done(answer) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            answer = call(name);
        }
        return answer;
    }

    std::filesystem::path cache_file() const { return m_data / "cache/product-catalog.json"; }

    TempDir m_temp;
    // Initialised from m_temp, so it must stay declared after it. The start method writes this
    // path into the config as the data root.
    std::filesystem::path m_data = m_temp / "data";
    std::unique_ptr<app::AppState> m_state;
    std::unique_ptr<api::Dispatcher> m_dispatcher;
};

} // namespace

TEST_F(ProductCommandsTest, start_up_fetches_runtime_settings_and_syncs_the_catalog_in_the_background)
{
    CloudFake cloud;
    start(cloud.api_base_url());
    // The runtime settings were fetched before the state was returned.
    auto settings = call("list_runtime_env_configs");
    ASSERT_TRUE(settings.has_value()) << settings.error();
    // The fake's own set has five entries. The refresh test depends on that when it waits for a
    // list of one.
    ASSERT_EQ(settings->size(), 5u);
    EXPECT_EQ((*settings)[0].dump(),
        R"({"scopeType":"global","scopeRef":"runtime_bundle","envKey":"RUNTIME_SETUP_SKIP_GUIDE","valueTemplate":"false","enabled":true,"updatedAt":1735689600000})");

    // The sync publishes the catalog and writes its cache file; wait for both.
    auto listed = call_until("list_products", [this](CommandAnswer const& answer) {
        // The answer is tested first, since a failed one has no products to look at. Comparing the
        // bytes, and not just the existence of the file, keeps a partly written cache from ending
        // the wait.
        return answer && !(*answer)["products"].empty() && std::filesystem::exists(cache_file())
            && read_file(cache_file()) == answer->dump();
    });
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ((*listed)["products"].size(), 30u);
    // The reply and the cache file are the same bytes: the filtered catalog.
    EXPECT_EQ(listed->dump(), read_file(cache_file()));
    // This product must be missing from the reply, which shows that the catalog is filtered before
    // it is published and cached.
    EXPECT_EQ(listed->dump().find(R"("cloud.video_script")"), std::string::npos);
}

TEST_F(ProductCommandsTest, start_up_survives_an_unusable_cache_and_an_unreachable_cloud)
{
    // The text breaks off inside the array, so it cannot be parsed. With no cloud to fall back on,
    // the state must still be created, with an empty catalog, no settings and no overrides.
    write_file(cache_file(), "{\"products\": [ broken");
    start(catalog::refusing_base_url());
    EXPECT_EQ(answer_text("list_products"), kEmptyCatalog);
    EXPECT_EQ(answer_text("list_runtime_env_configs"), "[]");
    EXPECT_TRUE(m_state->package_runtime_env_overrides().empty());
}

TEST_F(ProductCommandsTest, package_overrides_come_from_the_cached_catalog)
{
    using namespace catalog;
    // Written before the state is created, because the overrides are read right after start and no
    // cloud can supply them.
    write_file(cache_file(),
        snapshot_text(
            {product_text("local.a", "", "local")}, {package_text("p", "1", "local.a", R"(,"env":{"CACHE":"${dataRoot}/x","B":"1"})")}));
    start(refusing_base_url());
    // The placeholder is replaced by the data root, so "${dataRoot}/x" becomes the path of m_data
    // followed by "/x", while the plain value "1" stays as it is.
    EXPECT_EQ(
        m_state->package_runtime_env_overrides(), (std::map<std::string, std::string> {{"B", "1"}, {"CACHE", m_data.string() + "/x"}}));
    auto listed = call("list_products");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ((*listed)["productPackages"][0]["id"], "p");
}

TEST_F(ProductCommandsTest, sync_products_from_cloud_sends_the_trimmed_locale)
{
    CloudFake cloud;
    start(cloud.api_base_url());
    // Counts the catalog requests the fake has logged so far. It must be above zero before the
    // first explicit sync, so that the start-up request takes index 0 below.
    auto const catalog_requests = [&] {
        auto const requests = cloud.requests();
        return std::count_if(
            requests.begin(), requests.end(), [](nlohmann::json const& request) { return request["path"] == "/api/products/catalog"; });
    };
    // The start-up sync runs on its own thread: the calls below come after it.
    ASSERT_TRUE(velmora::testing::wait_until([&] { return catalog_requests() > 0; }, std::chrono::seconds(60)));
    // The spaces around the locale are dropped: the header checked below is exactly "zh-CN".
    auto synced = call("sync_products_from_cloud", R"({"payload":{"locale":"  zh-CN "}})");
    ASSERT_TRUE(synced.has_value()) << synced.error();
    EXPECT_EQ(synced->dump(), read_file(cache_file()));
    // A missing and a null locale both send no header, and the fake then answers with the same
    // catalog as for zh-CN.
    EXPECT_EQ(answer_text("sync_products_from_cloud", R"({"payload":{}})"), synced->dump());
    EXPECT_EQ(answer_text("sync_products_from_cloud", R"({"payload":{"locale":null}})"), synced->dump());
    // The catalog comes in the language asked for.
    auto english = call("sync_products_from_cloud", R"({"payload":[" en "]})");
    ASSERT_TRUE(english.has_value()) << english.error();
    EXPECT_EQ(english->dump(), read_file(cache_file()));
    // Without this difference the test could not tell whether the fake had looked at the locale at
    // all.
    EXPECT_NE(english->dump(), synced->dump());

    // One entry for each catalog request, in order of arrival, with null where the header was not
    // sent. Indices 1 to 4 are the four calls above.
    std::vector<nlohmann::json> locales;
    for (auto const& request : cloud.requests()) {
        if (request["path"] == "/api/products/catalog")
            locales.push_back(request["headers"].value("x-locale", nlohmann::json(nullptr)));
    }
    // The start-up sync, then the four calls.
    ASSERT_EQ(locales.size(), 5u);
    EXPECT_EQ(locales[1], "zh-CN");
    EXPECT_TRUE(locales[2].is_null());
    EXPECT_TRUE(locales[3].is_null());
    EXPECT_EQ(locales[4], "en");

    // A number is not turned into text. The prefix is enough here, as it already names the
    // command, the argument and the offending value.
    auto refused = call("sync_products_from_cloud", R"({"payload":{"locale":5}})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("invalid args `payload` for command `sync_products_from_cloud`: invalid type: integer `5`"))
        << refused.error();
    // The payload itself is required, even though the locale inside it may be left out.
    EXPECT_FALSE(call("sync_products_from_cloud", "{}").has_value());
}

TEST_F(ProductCommandsTest, sync_products_from_cloud_reports_an_unreachable_cloud)
{
    start(catalog::refusing_base_url());
    auto failed = call("sync_products_from_cloud", R"({"payload":{"locale":"en"}})");
    ASSERT_FALSE(failed.has_value());
    // Only the beginning is compared, because the rest contains the address that was tried.
    EXPECT_TRUE(failed.error().starts_with("failed to fetch cloud products catalog: error sending request for url (")) << failed.error();
    // A failed sync leaves the catalog as it was, here empty, and the list command still succeeds.
    EXPECT_EQ(answer_text("list_products"), kEmptyCatalog);
}

TEST_F(ProductCommandsTest, refresh_runtime_env_configs_refreshes_and_answers_the_runtime_status)
{
    CloudFake cloud;
    start(cloud.api_base_url());
    // Both start-up fetches (the app's and the runtime's) land first, so neither can overwrite the replacement.
    auto const env_requests = [&] {
        // Counts on a copy of the request log, taken anew at each poll.
        auto const requests = cloud.requests();
        return std::count_if(requests.begin(), requests.end(),
            [](nlohmann::json const& request) { return request["path"] == "/api/products/runtime-env-configs"; });
    };
    ASSERT_TRUE(velmora::testing::wait_until([&] { return env_requests() >= 2; }, std::chrono::seconds(60)));
    // A logged request does not mean its reply has been stored, so this also waits for the list to
    // fill. The pause that follows gives the slower of the two fetches time to finish.
    ASSERT_TRUE(call_until("list_runtime_env_configs", [](CommandAnswer const& answer) { return answer && !answer->empty(); }).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // An array with a single entry, unlike the five at start-up, so the size of the list tells the
    // new settings from the old.
    auto const replacement = nlohmann::json::array({{{"scopeType", "global"}, {"scopeRef", "runtime_bundle"},
        {"envKey", "RUNTIME_SETUP_SKIP_GUIDE"}, {"valueTemplate", "yes"}, {"enabled", true}, {"updatedAt", 2}}});
    cloud.control(HttpMethod::Put, "/__control/products/runtime-env-configs", replacement);

    auto refreshed = call("refresh_runtime_env_configs");
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    // The ten characters run up to the opening quote of the state's value. The value itself is not
    // checked.
    EXPECT_EQ(refreshed->dump().substr(0, 10), R"({"state":")");
    EXPECT_TRUE(refreshed->contains("restartCount"));
    // Polls until the single replacement entry is listed, and gives up after a minute with the
    // last answer.
    auto listed = call_until("list_runtime_env_configs", [](CommandAnswer const& answer) { return answer && answer->size() == 1; });
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->dump(),
        R"([{"scopeType":"global","scopeRef":"runtime_bundle","envKey":"RUNTIME_SETUP_SKIP_GUIDE","valueTemplate":"yes","enabled":true,"updatedAt":2}])");
    // The template value "yes" counts as switched on.
    EXPECT_TRUE(m_state->product_manager().runtime_setup_skip_guide_enabled().value());
}

TEST_F(ProductCommandsTest, fetch_product_option_answers_each_cloud_case)
{
    CloudFake cloud;
    start(cloud.api_base_url());
    // The fake's bodies, cut as the error texts cut them: by characters, not bytes.
    std::string server_error_800;
    // The phrase has 8 characters, so 100 repeats make 800. In UTF-8 that is 2400 bytes, and a cut
    // by bytes would keep only a third of it.
    for (int repeat = 0; repeat < 100; ++repeat)
        server_error_800 += "服务器内部错误。";
    // The opening tags take 18 characters and 74 repeats of 3 add 222, which makes 240.
    std::string not_json_240 = "<!doctype html><p>";
    for (int repeat = 0; repeat < 74; ++repeat)
        not_json_240 += "维护中";
    std::string const spellings = R"({"optionKey":"category_spellings","name":"类目写法","options":[)"
                                  R"({"label":"白底","value":"white","promptGenerateRule":null,"category":"基础"},)"
                                  R"({"label":"Studio","value":"studio","promptGenerateRule":"soft light","category":"Indoor"},)"
                                  R"({"label":"户外","value":"outdoor","promptGenerateRule":null,"category":"场景"}]})";
    std::string const refused = "error: invalid args `payload` for command `fetch_product_option`: ";
    struct Case {
        std::string_view payload;
        std::string expected; // the reply, or "error: " and its text
    };
    // The rows pair object payloads with array ones. An unknown or blank key answers null; a
    // failing status or an unreadable body becomes an error that quotes the body. Keys "category"
    // and "Category" in one option count as the same field and are refused as duplicates. The
    // header_echo rows show that token and locale are trimmed and that a blank locale sends no
    // header. One row needs the raw string delimiter "json" because its text contains a closing
    // bracket followed by a quote.
    Case const cases[] = {
        {R"({"accessToken":"vlmat.case","optionKey":"missing_option"})", "null"},
        {R"(["vlmat.case","missing_option",null])", "null"},
        {R"({"accessToken":"vlmat.case","optionKey":"   "})", "null"},
        {R"({"accessToken":"vlmat.case","optionKey":"server_error"})", "error: cloud product option failed (500): " + server_error_800},
        {R"({"accessToken":"vlmat.case","optionKey":"not_json"})",
            "error: failed to parse product option response: expected value at line 1 column 1; body=" + not_json_240},
        {R"({"accessToken":"vlmat.case","optionKey":" category_spellings ","locale":"zh-CN","extra":1})", spellings},
        {R"(["vlmat.case","category_spellings",null])", spellings},
        {R"(["vlmat.case","category_spellings"])", refused + "invalid length 2, expected struct FetchProductOptionPayload with 3 elements"},
        {R"({"accessToken":"vlmat.case","optionKey":"duplicate_category"})",
            "error: failed to parse product option response: duplicate field `category` at line 1 column 142; body="
            R"({"optionKey": "duplicate_category", "name": "重复类目", "options": [{"label": "白底", "value": "white", "category": "基础", "Category": "Basic"}]})"},
        {R"({"accessToken":" vlmat.case ","optionKey":"header_echo","locale":" en-US "})",
            R"({"optionKey":"header_echo","name":"x-locale: en-US","options":[{"label":"Authorization","value":"Bearer ***","promptGenerateRule":null,"category":null}]})"},
        {R"(["","header_echo","  "])",
            R"json({"optionKey":"header_echo","name":"x-locale: (none)","options":[{"label":"Authorization","value":"Bearer","promptGenerateRule":null,"category":null}]})json"},
        {R"({"accessToken":null,"optionKey":"header_echo"})", refused + "invalid type: null, expected a string"},
        {R"({"optionKey":"header_echo"})", refused + "missing field `accessToken`"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.payload);
        // The payload is pasted in as raw JSON text; doubled braces in the format string stand for
        // single ones in the body.
        EXPECT_EQ(answer_text("fetch_product_option", fmt::format(R"({{"payload":{}}})", test_case.payload)), test_case.expected);
    }
}

TEST_F(ProductCommandsTest, fetch_product_option_keeps_the_key_in_one_path_segment)
{
    CloudFake cloud;
    start(cloud.api_base_url());
    // Every path the token reached: the start-up requests carry no token.
    auto const token_paths = [&] {
        // Collects paths in the order the fake received them. The empty default lets requests
        // without an authorization header pass through the comparison.
        std::vector<std::string> paths;
        for (auto const& request : cloud.requests()) {
            if (request["headers"].value("authorization", "") == "Bearer vlmat.case")
                paths.push_back(request["path"]);
        }
        return paths;
    };
    struct Case {
        std::string_view key;
        std::string expected;
    };
    // The key " . " is trimmed before it is judged, as the error shows ".". One and two dots have
    // a meaning as path steps and are refused, while three dots are an ordinary name. The other
    // keys reach the fake, which has no such options, so the answer is null.
    Case const cases[] = {
        {" . ", R"(error: product option key refused: "." is not a name)"},
        {"..", R"(error: product option key refused: ".." is not a name)"},
        {"../../auth/me", "null"},
        {"a/b?c=1#d%2F e+商", "null"},
        {"...", "null"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.key);
        // Built as a JSON value, so the special characters of a key are escaped for the body and
        // arrive unchanged.
        auto const payload = nlohmann::json {{"payload", {{"accessToken", "vlmat.case"}, {"optionKey", test_case.key}}}};
        EXPECT_EQ(answer_text("fetch_product_option", payload.dump()), test_case.expected);
    }
    // Five keys but three paths: the refused ones sent no request. Each slash is encoded as %2F
    // and so cannot start a new segment. A percent sign is encoded as well, which turns the key's
    // own "%2F" into "%252F", and 商 becomes its three UTF-8 bytes.
    EXPECT_EQ(token_paths(),
        (std::vector<std::string> {"/api/products/options/..%2F..%2Fauth%2Fme",
            "/api/products/options/a%2Fb%3Fc%3D1%23d%252F%20e%2B%E5%95%86", "/api/products/options/..."}));
}
