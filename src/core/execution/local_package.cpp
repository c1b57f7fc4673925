#include "core/execution/local_package.h"

#include <fmt/format.h>

#include "core/execution/executor_texts.h"

namespace velmora::core::executor {

AppResult<LocalPackage> find_local_package(products::ProductManager const& catalog, std::string_view product_type)
{
    auto product = catalog.get_product(product_type);
    if (!product)
        return app_error(fmt::format(fmt::runtime(kErrorProductNotFound), product_type));
    if (!product->product_package_ref)
        return app_error(fmt::format(fmt::runtime(kErrorMissingPackageRef), product_type));
    auto package = catalog.get_product_package(*product->product_package_ref);
    if (!package)
        return app_error(fmt::format(fmt::runtime(kErrorPackageNotFound), *product->product_package_ref));
    return LocalPackage {std::move(*product), std::move(*package)};
}

} // namespace velmora::core::executor
