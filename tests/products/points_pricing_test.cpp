#include "products/points_pricing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "infra/json/field_readers.h"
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

    static velmora::core::AppResult<PricingCase> decode(json::Value const& value)
    {
        PricingCase pricing;
        json::FieldSpec const fields[] = {
            json::field("name", pricing.name, json::read_string, json::Presence::Required),
            json::field("rules", pricing.rules, record_json::list_of(ProductPointsRuleRow::decode), json::Presence::Required),
            json::field("productType", pricing.product_type, json::read_string, json::Presence::Required),
            json::field("modelKey", pricing.model_key, json::read_string, json::Presence::Required),
            json::field("input", pricing.input, record_json::read_any_json, json::Presence::Required),
            json::field("expected", pricing.expected, json::read_i64, json::Presence::Required),
        };
        TRY_VOID(json::decode_object(value, "PricingCase", fields));
        return pricing;
    }
};

// The shared table, read with the catalog's own strict rules for its rows.
std::vector<PricingCase> pricing_cases()
{
    std::ifstream in(std::string(VELMORA_TEST_FIXTURES) + "/pricing_cases.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<PricingCase> cases;
    json::FieldSpec const fields[] = {json::field("cases", cases, record_json::list_of(PricingCase::decode), json::Presence::Required)};
    auto decoded
        = json::decode_text(text.str(), [&](json::Value const& root) { return json::decode_object(root, "PricingCases", fields); });
    if (!decoded)
        throw std::runtime_error(decoded.error().message);
    return cases;
}

} // namespace

TEST(PointsPricing, prices_every_case_of_the_shared_table)
{
    auto const cases = pricing_cases();
    ASSERT_FALSE(cases.empty());
    for (auto const& c : cases) {
        auto const input_before = c.input;
        EXPECT_EQ(points_cost_from_rules(c.rules, c.product_type, c.model_key, c.input), c.expected) << c.name;
        EXPECT_EQ(c.input, input_before) << c.name;
    }
}
