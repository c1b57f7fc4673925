/*
 * Fixes the contract of the catalog reader and writer: which documents are refused and with what
 * message, which defaults are filled in, and the exact text written back. Most documents come from
 * the shared text builders, with one piece added or replaced per case. Successful reads go through
 * read_or_throw, while refusals call read_catalog_snapshot directly to inspect the error. The
 * round-trip test uses the larger demo catalog from disk.
 */
#include "products/product_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "products/catalog_test_support.h"

using namespace velmora::products;
using namespace velmora::testing::catalog;

namespace {

// The product with one form field.
std::string with_field(std::string_view field)
{
    auto product = product_text("cloud.a");
    auto at = product.find(R"("fields":[])");
    // 11 is the length of "fields":[] with its quotes, so exactly the empty list is swapped out.
    // The table below uses the same technique with 12 for "sources":[] and 16 for
    // "customNodes":[]; a change to the spacing or key names in the shared builders would break
    // these searches.
    product.replace(at, 11, fmt::format(R"("fields":[{}])", field));
    return snapshot_text({product});
}

// The product list is left empty although the package names type "t": the reader does not require
// a package's product to exist.
std::string with_package_runtime(std::string_view runtime_extra) { return snapshot_text({}, {package_text("p", "1", "t", runtime_extra)}); }

// The rule is a complete JSON object, braces included, and becomes the only entry of the list.
std::string with_rule(std::string_view rule) { return snapshot_text({}, {}, fmt::format(R"(,"pointsRules":[{}])", rule)); }

// Yields an empty text when the file cannot be opened; the caller's read_or_throw then has to
// report it.
std::string read_demo_catalog()
{
    std::ifstream in(std::string(VELMORA_TEST_FAKES) + "/cloud/demo_catalog.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `message` holds only the text before the position; `name` labels the case in test output.
struct ReadFailure {
    std::string name;
    std::string document;
    std::string message;
};

} // namespace

TEST(ProductCatalog, refuses_documents_with_the_readers_message_and_position)
{
    // Left without its closing brace so that a case can append more members and close the object
    // itself.
    auto const cloud_field = R"({"key":"k","label":"L","type":"text","required":true)";
    // When several keys are missing, the first in declaration order is named: {} reports
    // `products`, not `productPackages`. Integer limits are probed one step outside the range:
    // 2147483648 for i32, 4294967296 and -1 for u32. A number written with a fraction or exponent
    // is refused even when its value is whole, so 1.0 fails and 1e2 is reported as 100.0. Null is
    // no substitute for an empty list, map or flag, and one bad product refuses the whole catalog.
    std::vector<ReadFailure> const cases {
        {"empty object names products first", "{}", "missing field `products`"},
        {"packages missing", R"({"products":[]})", "missing field `productPackages`"},
        {"null list", R"({"products":null,"productPackages":[]})", "invalid type: null, expected a sequence"},
        {"null categories", snapshot_text({}, {}, R"(,"categories":null)"), "invalid type: null, expected a sequence"},
        {"null rules", snapshot_text({}, {}, R"(,"pointsRules":null)"), "invalid type: null, expected a sequence"},
        {"name and form missing names name",
            R"({"products":[{"productType":"a","version":"1","productCategory":"c","productDomain":"d","executionMode":"cloud"}],"productPackages":[]})",
            "missing field `name`"},
        {"domain missing",
            R"({"products":[{"productType":"a","version":"1","name":"n","productCategory":"c","executionMode":"cloud","form":{"fields":[]}}],"productPackages":[]})",
            "missing field `productDomain`"},
        {"name twice", snapshot_text({product_text("a", R"(,"name":"again")")}), "duplicate field `name`"},
        {"mode in other case", snapshot_text({product_text("a", "", "Cloud")}), "unknown variant `Cloud`, expected `local` or `cloud`"},
        {"mode with a blank", snapshot_text({product_text("a", "", "cloud ")}), "unknown variant `cloud `, expected `local` or `cloud`"},
        {"mode null",
            R"({"products":[{"productType":"a","version":"1","name":"n","productCategory":"c","productDomain":"d","executionMode":null,"form":{"fields":[]}}],"productPackages":[]})",
            "expected value"},
        {"listShow null", snapshot_text({product_text("a", R"(,"listShow":null)")}), "invalid type: null, expected a boolean"},
        {"sortOrder above 32 bits", snapshot_text({product_text("a", R"(,"sortOrder":2147483648)")}),
            "invalid value: integer `2147483648`, expected i32"},
        {"sortOrder with a fraction", snapshot_text({product_text("a", R"(,"sortOrder":1.0)")}),
            "invalid type: floating point `1.0`, expected i32"},
        {"sortOrder with an exponent", snapshot_text({product_text("a", R"(,"sortOrder":1e2)")}),
            "invalid type: floating point `100.0`, expected i32"},
        {"sortOrder as digits text", snapshot_text({product_text("a", R"(,"sortOrder":"1")")}), "invalid type: string \"1\", expected i32"},
        {"pointsCost above 32 bits", with_rule(R"({"productType":"a","modelKey":"","pointsCost":2147483648})"),
            "invalid value: integer `2147483648`, expected i32"},
        {"rule without modelKey", with_rule(R"({"productType":"a","pointsCost":1})"), "missing field `modelKey`"},
        {"text after the document", snapshot_text({}) + " x", "trailing characters"},
        {"field without required", with_field(R"({"key":"k","label":"L","type":"text"})"), "missing field `required`"},
        {"field without key and label", with_field(R"({"type":"text","required":true})"), "missing field `key`"},
        {"null fields", snapshot_text({product_text("a").replace(product_text("a").find(R"("fields":[])"), 11, R"("fields":null)")}),
            "invalid type: null, expected a sequence"},
        {"option value as number", with_field(std::string(cloud_field) + R"(,"options":[{"label":"a","value":5}]})"),
            "invalid type: integer `5`, expected a string"},
        {"fileExt as one text", with_field(std::string(cloud_field) + R"(,"fileExt":"png"})"),
            "invalid type: string \"png\", expected a sequence"},
        {"cloud config without operation", snapshot_text({product_text("a", R"(,"cloudConfig":{"provider":"p","resultMode":"r"})")}),
            "missing field `operation`"},
        {"policy that is not an object", snapshot_text({product_text("a", R"(,"batchPolicy":true)")}),
            "invalid type: boolean `true`, expected struct BatchPolicy"},
        {"package without preparation",
            snapshot_text({},
                {R"({"id":"p","version":"1","productType":"t","runtime":{"kind":"k"},"dependencies":{"models":[],"customNodes":[],"pythonPackages":[]},"workflow":{"id":"w","sourceEntry":"w","sources":[]}})"}),
            "missing field `preparation`"},
        {"package version twice", snapshot_text({}, {package_text("p", "1", "t").insert(1, R"("version":"0",)")}),
            "duplicate field `version`"},
        {"env null", with_package_runtime(R"(,"env":null)"), "invalid type: null, expected a map"},
        {"env value not text", with_package_runtime(R"(,"env":{"A":1})"), "invalid type: integer `1`, expected a string"},
        {"priority negative",
            snapshot_text({},
                {package_text("p", "1", "t")
                        .replace(package_text("p", "1", "t").find(R"("sources":[])"), 12,
                            R"("sources":[{"type":"direct","value":"u","priority":-1}])")}),
            "invalid value: integer `-1`, expected u32"},
        {"priority above 32 bits",
            snapshot_text({},
                {package_text("p", "1", "t")
                        .replace(package_text("p", "1", "t").find(R"("sources":[])"), 12,
                            R"("sources":[{"type":"direct","value":"u","priority":4294967296}])")}),
            "invalid value: integer `4294967296`, expected u32"},
        {"priority with a fraction",
            snapshot_text({},
                {package_text("p", "1", "t")
                        .replace(package_text("p", "1", "t").find(R"("sources":[])"), 12,
                            R"("sources":[{"type":"direct","value":"u","priority":1.5}])")}),
            "invalid type: floating point `1.5`, expected u32"},
        {"nodeClasses null",
            snapshot_text({},
                {package_text("p", "1", "t")
                        .replace(package_text("p", "1", "t").find(R"("customNodes":[])"), 16,
                            R"("customNodes":[{"id":"n","nodeClasses":null,"sources":[]}])")}),
            "invalid type: null, expected a sequence"},
        {"one bad product among good ones", snapshot_text({product_text("a"), product_text("b", R"(,"isMultipart":"yes")")}),
            "invalid type: string \"yes\", expected a boolean"},
    };
    for (auto const& c : cases) {
        auto result = read_catalog_snapshot(c.document);
        // Stops here on an unexpected success, because the next line needs an error to look at.
        ASSERT_FALSE(result.has_value()) << c.name;
        // The documents contain no line breaks, so the line is 1 in each case. The column varies
        // with the builders' text and is left out of the comparison.
        EXPECT_TRUE(result.error().message.starts_with(c.message + " at line 1 column ")) << c.name << ": " << result.error().message;
    }
}

TEST(ProductCatalog, reports_the_position_of_a_failure)
{
    auto result = read_catalog_snapshot("{\n  \"products\": [],\n  \"products\": []\n}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "duplicate field `products` at line 3 column 12");
}

TEST(ProductCatalog, fills_defaults_and_skips_undeclared_keys)
{
    // Several leniencies are packed into one document: an undeclared key may hold anything and
    // even appear twice, whereas a declared key may not; the mode may be an object with the
    // variant as its key and null as its value; a blank and a line break may follow the document.
    auto snapshot = read_or_throw(
        R"({"products":[{"productType":"a","version":"1","name":"n","productCategory":"c","productDomain":"d",)"
        R"("extra":{"deep":[1,{"x":null}]},"extra":2,"cardImagePath":null,"executionMode":{"local":null},"form":{"fields":[]}}],)"
        R"("productPackages":[]} )"
        "\n");
    ASSERT_EQ(snapshot.products.size(), 1u);
    auto const& product = snapshot.products[0];
    EXPECT_EQ(product.execution_mode, ExecutionMode::Local);
    // An absent listShow means shown, so the default is true and not the usual false of an empty
    // flag.
    EXPECT_TRUE(product.list_show);
    EXPECT_EQ(product.sort_order, 0);
    EXPECT_FALSE(product.card_image_path.has_value());
    EXPECT_TRUE(snapshot.categories.empty());
    EXPECT_TRUE(snapshot.product_category_refs.empty());
    EXPECT_TRUE(snapshot.points_rules.empty());
    auto written = write_catalog_snapshot(snapshot);
    ASSERT_TRUE(written.has_value());
    // Undeclared keys are dropped on reading, so rewriting a catalog loses them.
    EXPECT_EQ(written->find("extra"), std::string::npos);
    // Lists that were absent from the input are written as empty lists, not as null and not left
    // out.
    EXPECT_TRUE(written->ends_with(R"("categories":[],"productCategoryRefs":[],"pointsRules":[]})"));
}

TEST(ProductCatalog, reads_the_edge_values_that_are_accepted)
{
    // -2147483648 is the lowest i32 and must be accepted in both places; the reader sets no lower
    // bound of zero on a points cost.
    auto snapshot = read_or_throw(snapshot_text({product_text("a", R"(,"sortOrder":-2147483648)", "local")}, {},
        R"(,"pointsRules":[{"productType":"a","modelKey":"","pointsCost":-2147483648}])"));
    EXPECT_EQ(snapshot.products[0].sort_order, -2147483648);
    EXPECT_EQ(snapshot.products[0].execution_mode, ExecutionMode::Local);
    // An empty modelKey is a valid value, unlike a missing one, which is refused.
    EXPECT_EQ(snapshot.points_rules[0].model_key, "");
    auto written = write_catalog_snapshot(snapshot);
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find(R"("sortOrder":-2147483648)"), std::string::npos);
}

TEST(ProductCatalog, writes_every_declared_key_in_order_with_none_as_null)
{
    // The input is deliberately untidy: keys out of order inside maps, a repeated "y", numbers
    // written as 2.50 and 1e2, an undeclared maxCount, and many optional keys left out. The
    // expected text below shows what becomes of each.
    auto const document = snapshot_text(
        {R"({"productType":"cloud.a","version":"1","name":"名","productCategory":"c","productDomain":"d","executionMode":"cloud",)"
         R"("form":{"fields":[{"key":"k","label":"L","type":"number","required":false,"default":null,"placeholder":null,)"
         R"("maxFileSize":1048576,"maxCount":9,"options":[{"label":"a","value":"a"},{"label":"b","value":"b","userLevelOnly":[2,"3",null]}]},)"
         R"({"key":"d","label":"D","type":"text","required":true,"default":3,"optionsByModel":{"b":[1],"a":2.50}}]},)"
         R"("cloudConfig":{"provider":"p","operation":"o","resultMode":"r","mockOutput":null}})"},
        {package_text("p", "1", "cloud.a")},
        R"(,"pointsRules":[{"productType":"cloud.a","modelKey":"","pointsCost":3,"pointsCostParams":{"b":{"x":1e2},"a":{"y":1,"y":2}}}])");
    auto written = write_catalog_snapshot(read_or_throw(document));
    ASSERT_TRUE(written.has_value());
    // Absent optional values appear as null, with two exceptions that are omitted: a field's
    // "default" and an option's "userLevelOnly". Map keys come out sorted, so optionsByModel
    // {"b":[1],"a":2.50} turns into {"a":2.5,"b":[1]}. The later of two equal keys wins, which
    // leaves "y":2. maxFileSize is a floating point value and gains a ".0", while pointsCost stays
    // an integer. A change in the order of declared members changes this text.
    EXPECT_EQ(*written,
        R"({"products":[{"productType":"cloud.a","version":"1","name":"名","cardImagePath":null,"productCategory":"c",)"
        R"("productCategoryId":null,"productDomain":"d","description":null,"executionMode":"cloud","productPackageRef":null,)"
        R"("isMultipart":null,"form":{"fields":[{"key":"k","label":"L","type":"number","required":false,"placeholder":null,)"
        R"("options":[{"label":"a","value":"a"},{"label":"b","value":"b","userLevelOnly":[2,"3",null]}],"multiple":null,)"
        R"("fileExt":null,"maxFileSize":1048576.0,"onlyCustomDirectory":null,"min":null,"max":null,"step":null,"dependsOn":null,)"
        R"("optionsByModel":null,"defaultByModel":null},{"key":"d","label":"D","type":"text","required":true,"default":3,)"
        R"("placeholder":null,"options":null,"multiple":null,"fileExt":null,"maxFileSize":null,"onlyCustomDirectory":null,)"
        R"("min":null,"max":null,"step":null,"dependsOn":null,"optionsByModel":{"a":2.5,"b":[1]},"defaultByModel":null}]},)"
        R"("cloudConfig":{"provider":"p","operation":"o","resultMode":"r","mockOutput":null,"isMultipart":null},)"
        R"("batchPolicy":null,"outputPolicy":null,"listShow":true,"sortOrder":0,"requiredMinVersion":null}],)"
        R"("productPackages":[{"id":"p","version":"1","productType":"cloud.a","runtime":{"kind":"comfyui","minVersion":null,"env":{}},)"
        R"("dependencies":{"models":[],"customNodes":[],"pythonPackages":[]},"workflow":{"id":"w","sourceEntry":"w",)"
        R"("replacements":{},"outputMapping":{"primary":null,"additional":[]},"sources":[]},)"
        R"("preparation":{"strategy":"on_demand","allowBackgroundDownload":false}}],"categories":[],"productCategoryRefs":[],)"
        R"("pointsRules":[{"productType":"cloud.a","modelKey":"","pointsCost":3,"pointsCostParams":{"a":{"y":2},"b":{"x":100.0}}}]})");
}

TEST(ProductCatalog, round_trip_rewrites_byte_identically)
{
    auto const demo = read_or_throw(read_demo_catalog());
    // Pins the size of the demo file, so an emptied or shortened catalog cannot pass unnoticed;
    // adding a product there means updating this number.
    ASSERT_EQ(demo.products.size(), 31u);
    auto first = write_catalog_snapshot(demo);
    ASSERT_TRUE(first.has_value());
    auto reread = read_or_throw(*first);
    // Comparing the records shows that writing lost nothing the reader keeps.
    EXPECT_EQ(reread, demo);
    auto second = write_catalog_snapshot(reread);
    ASSERT_TRUE(second.has_value());
    // The two written texts are compared with each other, not with the demo file: the first write
    // may reorder keys and reformat numbers, and from then on the text must stay the same.
    EXPECT_EQ(*second, *first);
}

TEST(ProductCatalog, package_records_keep_optional_parts_and_last_map_values)
{
    // "A" appears twice inside env, which is a map with free keys, so this is accepted; the same
    // repetition of a declared key such as `version` is an error.
    auto snapshot = read_or_throw(snapshot_text({},
        {R"({"id":"p","version":"1","productType":"t","runtime":{"kind":"comfyui","minVersion":null,"env":{"A":"1","A":"2"}},)"
         R"("dependencies":{"models":[],"customNodes":[{"id":"n","sources":[{"type":"git","value":"g"}]}],"pythonPackages":[]},)"
         R"("workflow":{"id":"w","sourceEntry":"w","outputMapping":{"primary":{"nodeId":"9","imageIndex":null}},"sources":[]},)"
         R"("preparation":{"strategy":"s","allowBackgroundDownload":true}})"}));
    // at() throws on an empty list, so a lost package fails the test cleanly instead of reading
    // out of bounds.
    auto const& package = snapshot.product_packages.at(0);
    EXPECT_FALSE(package.runtime.min_version.has_value());
    EXPECT_EQ(package.runtime.env.at("A"), "2");
    ASSERT_EQ(package.dependencies.custom_nodes.size(), 1u);
    // Leaving nodeClasses out gives an empty list, although an explicit null is refused.
    EXPECT_TRUE(package.dependencies.custom_nodes[0].node_classes.empty());
    EXPECT_FALSE(package.dependencies.custom_nodes[0].sources[0].priority.has_value());
    ASSERT_TRUE(package.workflow.output_mapping.primary.has_value());
    // Here a null is accepted and means no value, the same as leaving the key out does for
    // `priority` above.
    EXPECT_FALSE(package.workflow.output_mapping.primary->image_index.has_value());
    EXPECT_TRUE(package.workflow.output_mapping.additional.empty());
    // The reference joins id and version with "@": "p" and "1" give "p@1".
    EXPECT_EQ(package.package_ref(), "p@1");
}
