#pragma once

#include <string_view>

#include "core/base/error.h"
#include "products/product_manager.h"

namespace velmora::core::executor {

// A local product with the package it runs.
struct LocalPackage {
    products::ProductDefinition product;
    products::ProductPackageManifest package;
};

// Looks up the product, its package reference and the package, failing with
// the executor's texts.
[[nodiscard]] AppResult<LocalPackage> find_local_package(products::ProductManager const& catalog, std::string_view product_type);

} // namespace velmora::core::executor
