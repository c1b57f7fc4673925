#pragma once

#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/preparation/preparation_download.h"
#include "core/preparation/preparation_install.h"
#include "core/preparation/preparation_manager.h"
#include "core/preparation/python_packages.h"
#include "infra/config/app_config.h"
#include "infra/runtime/runtime_manager.h"
#include "products/product_manager.h"

namespace velmora::core::preparation {

// What a preparation run works with. Copies share every service; the
// configuration is a copy.
struct PreparationServices {
    ProductPreparationManager preparation;
    products::ProductManager products;
    infra::config::AppConfig config;
    infra::runtime::RuntimeManagerHandle runtime;
    DownloadOptions downloads {};

    // Appends each line to the product's progress log.
    PythonLog log_for(std::string_view product_type) const;
    // Download figures of the product's record, with the cancel check.
    ProgressFor progress_for(std::string_view product_type) const;
    InstallRoots install_roots() const;

    // The local product's package; none for a cloud product. Fails with the
    // catalog lookup texts.
    [[nodiscard]] AppResult<std::optional<products::ProductPackageManifest>> local_package(std::string_view product_type) const;

    // Stops the managed server and frees its port before anything is
    // installed into the environment it has loaded.
    [[nodiscard]] AppResult<void> stop_comfyui_for_install() const;

    // The application's stop request reaches a run through its downloads.
    bool stop_requested() const { return downloads.stop.stop_requested(); }
    // Fails with kRunStopped after the stop request, and with "preparation
    // canceled" once a cancel was requested.
    [[nodiscard]] AppResult<void> ensure_continuing(std::string_view product_type) const;
};

} // namespace velmora::core::preparation
