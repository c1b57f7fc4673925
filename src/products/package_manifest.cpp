#include "products/package_manifest.h"

#include <fmt/format.h>

namespace velmora::products {

std::string ProductPackageManifest::package_ref() const { return fmt::format("{}@{}", id, version); }

} // namespace velmora::products
