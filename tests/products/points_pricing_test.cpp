/*
 * Checks points_cost_from_rules against a table of cases kept in a JSON fixture. The kJson
 * descriptions map the file's keys to struct members, pricing_cases loads and decodes the table,
 * and the single test prices each case.
 */
#include "products/points_pricing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "infra/json/json_record.h"
#include "products/record_json.h"

using namespace velmora::products;
namespace json = velmora::infra::json;

namespace {

struct PricingCase {
    std::string name;
    std::vector<ProductPointsRuleRow> rules;
    std::string product_type;
    std::string model_key;
    nlohmann::json input;
    std::int64_t expected = 0;

    // Every key is required, so a case that leaves one out fails the load instead of being priced
    // with a default such as expected = 0.
    static constexpr auto kJson = json::json_record("PricingCase", json::RecordLayout::Object,
        json::json_field("name", &PricingCase::name, json::read_string, json::Presence::Required),
        json::json_field("rules", &PricingCase::rules, json::list_of(json::read_record<ProductPointsRuleRow>), json::Presence::Required),
        json::json_field("productType", &PricingCase::product_type, json::read_string, json::Presence::Required),
        json::json_field("modelKey", &PricingCase::model_key, json::read_string, json::Presence::Required),
        json::json_field("input", &PricingCase::input, json::read_any, json::Presence::Required),
        json::json_field("expected", &PricingCase::expected, json::read_i64, json::Presence::Required));
};

struct PricingCases {
    std::vector<PricingCase> cases;

    static constexpr auto kJson = json::json_record("PricingCases", json::RecordLayout::Object,
        json::json_field("cases", &PricingCases::cases, json::list_of(json::read_record<PricingCase>), json::Presence::Required));
};

// The shared table, read with the catalog's own strict rules for its rows.
std::vector<PricingCase> pricing_cases()
{
    // A file that cannot be opened leaves the text empty, so the problem surfaces at the decoding
    // step.
    std::ifstream in(std::string(VELMORA_TEST_FIXTURES) + "/pricing_cases.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto decoded = json::decode_text(text.str(), json::read_record<PricingCases>);
    // An exception is used because gtest's ASSERT macros work only in functions returning void.
    if (!decoded)
        throw std::runtime_error(decoded.error().message);
    return std::move(decoded->cases);
}

} // namespace

TEST(PointsPricing, prices_every_case_of_the_shared_table)
{
    auto const cases = pricing_cases();
    // Without this, an empty table would pass with nothing checked.
    ASSERT_FALSE(cases.empty());
    for (auto const& c : cases) {
        // Copied before the call to prove that pricing leaves the caller's input unchanged.
        auto const input_before = c.input;
        EXPECT_EQ(points_cost_from_rules(c.rules, c.product_type, c.model_key, c.input), c.expected) << c.name;
        EXPECT_EQ(c.input, input_before) << c.name;
    }
}
