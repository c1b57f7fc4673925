/*
 * Checks fetch_product_option against a fake cloud service: the request it sends, the option it
 * reads and the wording of its errors. The fixture aims a default config at the fake, and a test
 * either relies on data the fake serves itself or scripts replies before fetching. Results come in
 * three kinds: an error, a success without an option, and a success with one. The fake's request
 * log then shows which path and headers went out.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "infra/cloud_api/product_option.h"
#include "infra/db/db_test_support.h"
#include "support/cloud_fake.h"

namespace velmora::infra::cloud_api {
namespace {

using velmora::testing::CloudFake;
using velmora::testing::db::is_ok;
namespace http = infra::http;

class ProductOption : public ::testing::Test {
protected:
    // The added slash must not be doubled when the path is joined on: the log is expected to show
    // /api/products/options/scene_style.
    ProductOption() { m_config.cloud_api_base_url = m_cloud.api_base_url() + "/"; }
    core::AppResult<std::optional<ProductOptionResponse>> fetch(
        std::string_view key, std::optional<std::string_view> locale = std::nullopt) const
    {
        // The padding has to be trimmed off, since the header is expected to read "Bearer token".
        return fetch_product_option(m_config, " token ", key, locale);
    }
    void answer_with(int status, std::string body) const
    {
        m_cloud.script({{"method", "GET"}, {"path", "/api/products/options/k"}, {"status", status}, {"body", std::move(body)}});
    }

    CloudFake m_cloud;
    config::AppConfig m_config = config::AppConfig::defaults();
};

TEST_F(ProductOption, reads_the_list_and_writes_category_under_one_name)
{
    auto const option = fetch(" scene_style ", " ja-JP ");
    ASSERT_TRUE(is_ok(option));
    ASSERT_TRUE(option->has_value());
    auto const written = core::json_table::write_json(**option);
    // The demo list comes in the language asked for.
    EXPECT_EQ(written["options"][0].dump(),
        R"({"label":"シンプルな白背景","value":"minimal_white","promptGenerateRule":"pure white background, soft shadow","category":"基本"})");
    EXPECT_EQ(written["options"][1].dump(),
        R"({"label":"北欧風リビング","value":"nordic_living","promptGenerateRule":null,"category":"インテリア"})");

    auto const request = m_cloud.requests().back();
    EXPECT_EQ(request["path"], "/api/products/options/scene_style");
    EXPECT_EQ(request["headers"]["authorization"], "Bearer token");
    EXPECT_EQ(request["headers"]["x-locale"], "ja-JP");
}

TEST_F(ProductOption, blank_keys_and_unknown_options_give_none)
{
    auto const blank = fetch("  ");
    ASSERT_TRUE(is_ok(blank));
    EXPECT_FALSE(blank->has_value());
    // A blank key is settled before the network, so nothing may reach the fake.
    EXPECT_TRUE(m_cloud.requests().empty());

    auto const unknown = fetch("nope", "  ");
    ASSERT_TRUE(is_ok(unknown));
    EXPECT_FALSE(unknown->has_value());
    // A locale of two spaces counts as none: the header is left out, not sent empty.
    EXPECT_FALSE(m_cloud.requests().back()["headers"].contains("x-locale"));
}

TEST_F(ProductOption, failures_cut_the_body_by_characters)
{
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // 790 + 1210 + 1 = 2001 characters. Cut at 800, the error keeps the 790 a's and the first 10
    // b's.
    std::string const long_body = std::string(790, 'a') + std::string(1210, 'b') + "商";
    std::string const missing_options = std::string(R"({"optionKey":"k","name":")") + std::string(300, 'n') + "\"}";
    // An empty expected text marks a 200 reply that must fail to parse. The second case lacks
    // options; the third spells category two ways, which is refused instead of letting one win.
    Case const cases[] = {
        {500, long_body, fmt::format("cloud product option failed (500): {}", long_body.substr(0, 800))},
        {200, missing_options, ""},
        {200, R"({"optionKey":"k","name":"n","options":[{"label":"l","value":"v","category":"a","Category":"b"}]})", ""},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.body.substr(0, 40));
        answer_with(test_case.status, test_case.body);
        auto const option = fetch("k");
        ASSERT_FALSE(option);
        if (!test_case.expected.empty()) {
            EXPECT_EQ(option.error().message, test_case.expected);
            continue;
        }
        EXPECT_TRUE(option.error().message.starts_with("failed to parse product option response: ")) << option.error().message;
        auto const body_at = option.error().message.find("; body=");
        ASSERT_NE(body_at, std::string::npos);
        // The 7 skips "; body=" itself. The second case has 25 + 300 + 2 = 327 characters, so its
        // quote stops at 240; the shorter third one is quoted whole.
        EXPECT_EQ(option.error().message.substr(body_at + 7), test_case.body.substr(0, 240));
    }
}

TEST_F(ProductOption, error_texts_never_carry_the_token)
{
    std::string const token = m_cloud.issue_access_token();
    m_cloud.script({{"method", "GET"}, {"path", "/api/products/options/k"}, {"status", 401},
        {"body", "token " + token + " expired; Authorization: Bearer " + token}});
    m_cloud.script({{"method", "GET"}, {"path", "/api/products/options/k"}, {"status", 200}, {"json", {{"optionKey", token}}}});
    auto unreachable = m_config;
    unreachable.cloud_api_base_url = "http://127.0.0.1:9/api";
    std::vector<std::string> errors;
    // Order matters: the first two calls use up the scripted 401 and 200, and the third reaches no
    // server, so the last logged request is the second call's.
    for (auto const* config : {&m_config, &m_config, &unreachable}) {
        auto const option = fetch_product_option(*config, " " + token + " ", "k", std::nullopt);
        ASSERT_FALSE(option);
        errors.push_back(option.error().message);
    }
    EXPECT_EQ(m_cloud.requests().back()["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(errors[0], "cloud product option failed (401): token [access token] expired; Authorization: Bearer [access token]");
    EXPECT_TRUE(errors[1].starts_with("failed to parse product option response: missing field `name`")) << errors[1];
    EXPECT_TRUE(errors[2].starts_with("failed to fetch product option: ")) << errors[2];
    for (auto const& error : errors)
        EXPECT_EQ(error.find(token), std::string::npos) << error;
}

} // namespace
} // namespace velmora::infra::cloud_api
