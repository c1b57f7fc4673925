/*
 * Runs filter_catalog_by_client_version over small catalogs and checks which products, packages,
 * rules and categories remain. The catalogs are JSON texts assembled by the shared helpers and
 * parsed by read_or_throw, so a malformed fixture ends the test with an exception.
 */
#include "products/catalog_filter.h"

#include <gtest/gtest.h>

#include "products/catalog_test_support.h"

using namespace velmora::products;
using namespace velmora::testing::catalog;

namespace {

// The version is pasted in as raw JSON, so callers bring their own quotes and can also pass a bare
// null.
std::string product_needing(std::string_view type, std::string_view min_version_json)
{
    return product_text(type, fmt::format(R"(,"requiredMinVersion":{})", min_version_json));
}

std::vector<std::string> product_types(ProductCatalogSnapshot const& snapshot)
{
    std::vector<std::string> types;
    for (auto const& product : snapshot.products)
        types.push_back(product.product_type);
    return types;
}

} // namespace

TEST(CatalogFilter, keeps_products_this_client_version_may_use)
{
    struct Case {
        std::string required;
        bool kept;
    };
    // Keeping 1.0.0 while dropping 1.0.1 ties these rows to the client version the tests are built
    // with: it has to be at least 1.0.0 and below 1.0.1.
    std::vector<Case> const cases {
        {R"("1.0.0")", true},
        {R"("1.0")", true},
        {R"("1.0.0-beta")", true},
        {R"(" 0.9.9 ")", true},
        {R"("  ")", true},
        {R"("v2")", true},
        {"null", true},
        {R"("1.0.1")", false},
        {R"("2")", false},
        {R"(" 1.1 ")", false},
    };
    for (auto const& c : cases) {
        auto filtered = filter_catalog_by_client_version(read_or_throw(snapshot_text({product_needing("a", c.required)})));
        EXPECT_EQ(filtered.products.size(), c.kept ? 1u : 0u) << c.required;
    }
}

TEST(CatalogFilter, drops_packages_and_rules_of_dropped_products_and_keeps_order)
{
    // The blanks around " a " and " c" are deliberate: types must match without them, yet the kept
    // product still carries its text unchanged.
    auto snapshot = read_or_throw(snapshot_text({product_text("c"), product_needing("future", R"("9.0.0")"), product_text(" a ")},
        {package_text("p1", "1", "future"), package_text("p2", "1", "a"), package_text("p3", "1", " c")},
        R"(,"pointsRules":[{"productType":"future","modelKey":"","pointsCost":1},{"productType":"a ","modelKey":"","pointsCost":2}])"));
    auto filtered = filter_catalog_by_client_version(snapshot);
    EXPECT_EQ(product_types(filtered), (std::vector<std::string> {"c", " a "}));
    ASSERT_EQ(filtered.product_packages.size(), 2u);
    EXPECT_EQ(filtered.product_packages[0].id, "p2");
    EXPECT_EQ(filtered.product_packages[1].id, "p3");
    ASSERT_EQ(filtered.points_rules.size(), 1u);
    EXPECT_EQ(filtered.points_rules[0].points_cost, 2);
}

TEST(CatalogFilter, filters_categories_only_when_a_kept_product_names_one)
{
    auto const refs
        = R"(,"categories":["Images","Video","Unused"],"productCategoryRefs":[{"id":"c1","name":"Images"},{"id":"c2","name":"Video"}])";
    // No product has a category id here, so even "Unused" stays.
    auto untouched = filter_catalog_by_client_version(read_or_throw(snapshot_text({product_text("a")}, {}, refs)));
    EXPECT_EQ(untouched.categories.size(), 3u);
    EXPECT_EQ(untouched.product_category_refs.size(), 2u);

    // insert(1, ...) puts the key right after the opening brace. Product v needs version 3 and is
    // dropped, so its c2 does not count; " c1 " matches c1, which leaves only "Images".
    auto filtered = filter_catalog_by_client_version(read_or_throw(snapshot_text(
        {product_text("a", R"(,"productCategoryId":" c1 ")"), product_needing("v", R"("3")").insert(1, R"("productCategoryId":"c2",)")}, {},
        refs)));
    ASSERT_EQ(filtered.product_category_refs.size(), 1u);
    EXPECT_EQ(filtered.product_category_refs[0].id, "c1");
    EXPECT_EQ(filtered.categories, (std::vector<std::string> {"Images"}));
}
