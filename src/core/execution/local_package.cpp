/*
 * Resolves a product type to its package in two catalog lookups joined by the product's package
 * reference, stopping with a separate error at the first link that is missing.
 */
#include "core/execution/local_package.h"

#include "core/base/error_format.h"
#include "core/execution/executor_texts.h"

namespace velmora::core::executor {

AppResult<LocalPackage> find_local_package(products::ProductManager const& catalog, std::string_view product_type)
{
    auto product = catalog.get_product(product_type);
    if (!product)
        return format_error(kErrorProductNotFound, product_type);
    if (!product->product_package_ref)
        return format_error(kErrorMissingPackageRef, product_type);
    auto package = catalog.get_product_package(*product->product_package_ref);
    if (!package)
        return format_error(kErrorPackageNotFound, *product->product_package_ref);
    // Both optionals were checked above and are locals, so their contents can be moved out.
    return LocalPackage {std::move(*product), std::move(*package)};
}

} // namespace velmora::core::executor
