#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.h"
#include <fmt/format.h>

#include "products/product_catalog.h"

// Small catalog documents and helpers shared by the catalog tests.
namespace velmora::testing::catalog {

// A product with the seven required keys; `extra` (members with a leading
// comma) is added inside the object.
std::string product_text(std::string_view product_type, std::string_view extra = "", std::string_view mode = "cloud");
// A package with every required key, for `product_type`.
std::string package_text(std::string_view id, std::string_view version, std::string_view product_type, std::string_view extra_runtime = "");
// {"products":[...],"productPackages":[...]} plus `extra` top-level members.
std::string snapshot_text(
    std::vector<std::string> const& products, std::vector<std::string> const& packages = {}, std::string_view extra = "");

products::ProductCatalogSnapshot read_or_throw(std::string_view text);

// A configuration whose cloud is `base_url` and whose data folder is `data_root`.
infra::config::AppConfig config_for(std::string const& base_url, std::filesystem::path const& data_root);

// An address where nothing listens: connections are refused.
std::string refusing_base_url();

// Collects application log records of one target (an empty one: of every
// target) while it lives.
class LogCapture {
public:
    explicit LogCapture(std::string_view target);
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    // Messages that contain `needle`, oldest first.
    std::vector<std::string> messages_containing(std::string_view needle) const;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> messages;
    };
    std::shared_ptr<State> m_state;
};

} // namespace velmora::testing::catalog
