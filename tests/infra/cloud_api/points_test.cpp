/*
 * Sends debits and refunds to a fake cloud server and checks the request bodies, the parsed
 * replies and the error texts. The fake keeps a ledger and prices that tests set through its
 * control paths; it can also be given a scripted reply for cases its own logic would not produce.
 * Each test gets a new fake, whose account starts at 1000 points, so balances can be worked out
 * from the debits made.
 */
#include <gtest/gtest.h>

#include "infra/cloud_api/cloud_api_texts.h"
#include "infra/cloud_api/points.h"
#include "infra/db/db_test_support.h"
#include "support/cloud_fake.h"

namespace velmora::infra::cloud_api::points {
namespace {

using velmora::testing::CloudFake;
using velmora::testing::db::is_ok;
namespace http = infra::http;

class CloudPoints : public ::testing::Test {
protected:
    CloudPoints()
    {
        // Points the client at the fake; the rest of the configuration keeps its defaults.
        m_config.cloud_api_base_url = m_cloud.api_base_url();
        // One flat price for every product type, whatever the catalog's rules.
        m_cloud.control(http::HttpMethod::Put, "/__control/points/prices", {{"*", 10}});
    }
    nlohmann::json ledger() const { return m_cloud.control(http::HttpMethod::Get, "/__control/points/ledger", nullptr); }
    // Needs at least one request to have been made, since it takes the last one.
    nlohmann::json last_request() const { return m_cloud.requests().back(); }
    // Replaces the fake's own answer with a chosen status and raw body, so malformed replies can
    // be tried too.
    void answer_debit_with(int status, std::string body) const
    {
        m_cloud.script({{"method", "POST"}, {"path", "/api/points/cloud-task/debit"}, {"status", status}, {"body", std::move(body)}});
    }

    // The order matters: the token is issued by the fake, which must be constructed first.
    CloudFake m_cloud;
    std::string m_token = m_cloud.issue_access_token();
    config::AppConfig m_config = config::AppConfig::defaults();
};

TEST_F(CloudPoints, debit_body_leaves_out_blank_cycle_and_absent_factors)
{
    ASSERT_TRUE(is_ok(debit_cloud_task_points(m_config, m_token, "task-1", "cloud.main_image", "", std::nullopt, "   ")));
    // The blank cycle and the absent factors have no key at all, while an empty model key is still
    // sent as "".
    EXPECT_EQ(last_request()["json"], (nlohmann::json {{"clientTaskId", "task-1"}, {"productType", "cloud.main_image"}, {"modelKey", ""}}));
    EXPECT_EQ(last_request()["headers"]["authorization"], "Bearer " + m_token);

    auto const debit = debit_cloud_task_points(m_config, m_token, "task-2", "cloud.main_image", "m1", nlohmann::json {{"n", 2}}, " c1 ");
    ASSERT_TRUE(is_ok(debit));
    EXPECT_EQ(debit->cost, 10);
    // Two debits of 10 have been made, the one above and this one: 1000 - 20 = 980.
    EXPECT_EQ(debit->balance_after, 980);
    // The cycle " c1 " is sent without its surrounding spaces.
    EXPECT_EQ(last_request()["json"]["ledgerCycleId"], "c1");
    EXPECT_EQ(last_request()["json"]["billingFactors"], (nlohmann::json {{"n", 2}}));
}

TEST_F(CloudPoints, refund_returns_the_charge_once_per_ledger_cycle)
{
    // The same task is charged twice, once without a cycle and once in cycle-2, which makes two
    // ledger entries.
    ASSERT_TRUE(is_ok(debit_cloud_task_points(m_config, m_token, "task-1", "p", "", std::nullopt, std::nullopt)));
    ASSERT_TRUE(is_ok(debit_cloud_task_points(m_config, m_token, "task-1", "p", "", std::nullopt, "cycle-2")));
    ASSERT_TRUE(is_ok(refund_cloud_task_points(m_config, m_token, "task-1", std::nullopt)));
    // Repeating a refund succeeds, so a caller may safely send it again.
    ASSERT_TRUE(is_ok(refund_cloud_task_points(m_config, m_token, "task-1", std::nullopt)));
    EXPECT_EQ(last_request()["json"], (nlohmann::json {{"clientTaskId", "task-1"}}));

    auto const entries = ledger();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["refunded"], true);
    // Both refund requests reached the entry without a cycle, and the one in cycle-2 stays
    // charged.
    EXPECT_EQ(entries[0]["refunds"], 2);
    EXPECT_EQ(entries[1]["ledgerCycleId"], "cycle-2");
    EXPECT_EQ(entries[1]["refunded"], false);

    auto const unknown = refund_cloud_task_points(m_config, m_token, "task-9", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message.starts_with("cloud points refund failed: ")) << unknown.error().message;
}

TEST_F(CloudPoints, debit_failures_give_their_texts)
{
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // A 409 means too few points. Its message is passed on unchanged, spaces included, when it is
    // a string that is not blank. A blank one, a list, a missing one or a body that is not JSON
    // gives the standard text. Other failures report status and body. The last case succeeds with
    // a cost of 1.5, which is not a whole number and so fails to parse.
    Case const cases[] = {
        {409, R"({"message":" 余额不足，请充值 "})", " 余额不足，请充值 "},
        {409, R"({"message":"  "})", std::string(kInsufficientPoints)},
        {409, R"({"message":["a"]})", std::string(kInsufficientPoints)},
        {409, R"({"statusCode":409})", std::string(kInsufficientPoints)},
        {409, "not json", std::string(kInsufficientPoints)},
        {402, "pay first", "cloud points debit failed: 402 Payment Required pay first"},
        {200, R"({"cost":1.5,"balanceAfter":3})", ""},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.body);
        answer_debit_with(test_case.status, test_case.body);
        auto const debit = debit_cloud_task_points(m_config, m_token, "task-1", "p", "", std::nullopt, std::nullopt);
        ASSERT_FALSE(debit);
        // An empty expectation marks the parse failure. The middle of that message comes from the
        // parser, so only its start and the quoted body are compared.
        if (test_case.expected.empty()) {
            EXPECT_TRUE(debit.error().message.starts_with("failed to parse cloud points debit response: ")) << debit.error().message;
            EXPECT_TRUE(debit.error().message.ends_with("; body=" + test_case.body)) << debit.error().message;
        } else {
            EXPECT_EQ(debit.error().message, test_case.expected);
        }
    }
}

TEST_F(CloudPoints, debit_reply_flags_default_to_false_and_an_empty_balance_is_refused)
{
    answer_debit_with(200, R"({"cost":3,"balanceAfter":7})");
    auto const debit = debit_cloud_task_points(m_config, m_token, "task-1", "p", "", std::nullopt, std::nullopt);
    ASSERT_TRUE(is_ok(debit));
    // The scripted reply has neither flag, and a missing flag must read as false rather than as a
    // parse error.
    EXPECT_FALSE(debit->skipped);
    EXPECT_FALSE(debit->already_debited);

    m_cloud.control(http::HttpMethod::Put, "/__control/points/prices", {{"expensive", 5000}});
    // The scripted debit above never touched the fake's ledger, so the balance is still 1000,
    // below the price of 5000.
    auto const refused = debit_cloud_task_points(m_config, m_token, "task-2", "expensive", "", std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "积分不足：需要 5000 积分，当前余额 1000。");
}

} // namespace
} // namespace velmora::infra::cloud_api::points
