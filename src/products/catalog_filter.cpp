/*
 * Narrows a catalog in dependent steps: products by client version, then packages and points rules
 * by the product types left, then category refs by id, and category names by the refs left. Each
 * step reads the result of an earlier one, so the order matters. Texts are trimmed on both sides
 * of a comparison.
 */
#include "products/catalog_filter.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/base/text.h"
#include "products/app_version.h"

namespace velmora::products {

namespace {

// A missing or blank minimum admits every client. So does one without readable numbers, which
// compares as 0.0.0.
bool allowed_for_client(ProductDefinition const& product)
{
    if (!product.required_min_version)
        return true;
    auto const required = core::trim_unicode(*product.required_min_version);
    return required.empty() || app_version::compare_semver(app_version::kCurrentVersion, required) >= 0;
}

template <class T, class Keep>
void keep_only(std::vector<T>& items, Keep keep)
{
    std::erase_if(items, [&](T const& item) { return !keep(item); });
}

// Blank texts stay out, so an empty product type or category id never counts as in use.
void add_trimmed_non_empty(std::set<std::string, std::less<>>& set, std::string_view text)
{
    auto trimmed = core::trim_unicode(text);
    if (!trimmed.empty())
        set.emplace(trimmed);
}

} // namespace

ProductCatalogSnapshot filter_catalog_by_client_version(ProductCatalogSnapshot snapshot)
{
    keep_only(snapshot.products, allowed_for_client);

    std::set<std::string, std::less<>> product_types;
    std::set<std::string, std::less<>> category_ids;
    for (auto const& product : snapshot.products) {
        add_trimmed_non_empty(product_types, product.product_type);
        if (product.product_category_id)
            add_trimmed_non_empty(category_ids, *product.product_category_id);
    }
    // With no product left the set is empty, and all packages and points rules go.
    auto const has_product_type = [&](std::string const& type) { return product_types.contains(core::trim_unicode(type)); };
    keep_only(snapshot.product_packages, [&](ProductPackageManifest const& package) { return has_product_type(package.product_type); });
    keep_only(snapshot.points_rules, [&](ProductPointsRuleRow const& rule) { return has_product_type(rule.product_type); });

    // Without any category id the category lists are the catalog's own.
    if (category_ids.empty())
        return snapshot;
    keep_only(
        snapshot.product_category_refs, [&](ProductCategoryRef const& ref) { return category_ids.contains(core::trim_unicode(ref.id)); });
    // Names come from the refs that survived the step above; collecting them earlier would keep
    // categories no product uses.
    std::set<std::string, std::less<>> category_names;
    for (auto const& ref : snapshot.product_category_refs)
        add_trimmed_non_empty(category_names, ref.name);
    keep_only(snapshot.categories, [&](std::string const& name) { return category_names.contains(core::trim_unicode(name)); });
    return snapshot;
}

} // namespace velmora::products
