#pragma once

#include "products/product_catalog.h"

namespace velmora::products {

// Removes the products this client version may not use, then the packages,
// points rules and categories that no remaining product needs. Every list
// keeps its order.
ProductCatalogSnapshot filter_catalog_by_client_version(ProductCatalogSnapshot snapshot);

} // namespace velmora::products
